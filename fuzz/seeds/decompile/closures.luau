local function counter(start)
  local count = start
  return function(step)
    count = count + (step or 1)
    return count
  end
end
local fns = {}
for i = 1, 3 do
  fns[i] = function() return i * 2 end
end
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local c = counter(10)
print(c(), c(5), fns[2](), fib(10))
