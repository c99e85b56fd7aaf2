local a, b, c = 1, 2
local d = a
a, b = b, a
do
  local a = a + 10
  d = a
end
local t = {}
t.x, t.y = c == nil, d
local f = function(...) local x = 5 return x, ... end
print(a, b, c, d, t.x, t.y, f(a))
