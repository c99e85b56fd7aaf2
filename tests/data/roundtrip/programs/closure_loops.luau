-- Closures made in loops capture the loop's locals, by value and by reference.
local f1, f2, f3
for i = 1, 3 do
  local j = i * 10
  local g = function()
    return i + j
  end
  if i == 1 then
    f1 = g
  elseif i == 2 then
    f2 = g
  else
    f3 = g
  end
end
print(f1(), f2(), f3())

local c1, c2
for i = 1, 2 do
  local n = i
  local inc = function()
    n = n + 1
    return n
  end
  if i == 1 then
    c1 = inc
  else
    c2 = inc
  end
end
print(c1(), c1(), c2())
