-- Captured constants: literals stay literals, an expression is copied.
local f
do
  local a = 5
  local b = -1.5
  local c = -math.pi / 2
  f = function()
    return a + b + c
  end
end
local p, q, r = 1, 2, 3
print(f(), p + q + r)
