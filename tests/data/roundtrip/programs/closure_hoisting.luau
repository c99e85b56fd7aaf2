-- One closure constant instantiated twice (the compiler inlines mk).
local function mk()
  return function(x)
    return x * 2
  end
end
local f = mk()
local g = mk()
print(f(3), g(4))
