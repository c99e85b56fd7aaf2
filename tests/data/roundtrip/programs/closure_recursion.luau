-- Local functions that call themselves: one whose register stays its own,
-- one whose register is reused after its block.
local function fact(n)
  if n <= 1 then
    return 1
  end
  return n * fact(n - 1)
end
print(fact(5))
local g
do
  local function fib(n)
    if n < 2 then
      return n
    end
    return fib(n - 1) + fib(n - 2)
  end
  g = fib
end
local z = type(g)
print(g(10), z)
