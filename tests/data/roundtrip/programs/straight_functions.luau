-- Functions without branches or loops: closures, upvalues, returns.
local function add(x, y)
  return x + y
end

local function pair(x)
  return x, x * 2
end

local function apply(f, v)
  return f(v)
end

local base = 10
local function addBase(v)
  return v + base
end

local counter = 0
local function bump()
  counter = counter + 1
  return counter
end

print(add(1, 2), add(3, 4))
print(pair(5))
print((pair(6)))
print(apply(addBase, 5))
bump()
bump()
print(bump(), counter)
local function varargs(...)
  return select("#", ...), ...
end
print(varargs(1, 2, 3))
local function tail(v)
  return addBase(v)
end
print(tail(1))
local function makeAdder(k)
  return function(v)
    return v + k
  end
end
local add5 = makeAdder(5)
print(add5(1), makeAdder(2)(2))
