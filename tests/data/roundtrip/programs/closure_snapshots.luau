-- A register captured by value twice and then reused for another local.
local f, g
do
  local v = type(print) .. "x"
  print(v)
  f = function()
    return v
  end
  g = function()
    return v .. "!"
  end
end
local w = type(f) .. "z"
print(f(), g(), w)
