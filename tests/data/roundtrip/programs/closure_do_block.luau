-- A captured local closed at the end of its block, and its register reused.
local f
do
  local x = 1
  f = function()
    x = x + 1
    return x
  end
end
local y = 2
print(f(), f(), y)
local h
do
  local s = "a"
  h = function(t)
    s = s .. t
    return s
  end
end
local t = type(h)
print(h("b"), h("c"), t)
