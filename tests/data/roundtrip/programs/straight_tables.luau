-- Table constructors, keyed and list stores, field updates and function
-- statements, in straight lines.
local point = {x = 1, y = 2}
point.z = point.x + point.y
print(point.x, point.y, point.z)

local list = {10, 20, 30}
list[4] = 40
print(#list, list[1], list[4])

local function pair(a, b)
  return a, b
end
local packed = {pair(5, 6)}
print(#packed, packed[1], packed[2])
local mixed = {0, pair(7, 8)}
print(#mixed, mixed[3])
local single = {(pair(9, 10))}
print(#single, single[1])

local long = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}
print(#long, long[17], long[20])

local keyed = {["two words"] = 1, [3] = "three", [true] = "yes"}
print(keyed["two words"], keyed[3], keyed[true])

local nested = {inner = {1, 2}, name = "n", list = {a = {b = "deep"}}}
print(nested.inner[2], nested.name, nested.list.a.b)

Counter = {count = 0}
Counter.count = Counter.count + 1
Counter.count += 2
Counter.count *= 5
print(Counter.count)

local text = "a"
text = text .. "b" .. "c"
text ..= "d"
print(text)

local M = {}
function M.double(v)
  return v * 2
end
function M.describe(v)
  return "value " .. tostring(M.double(v))
end
print(M.double(4), M.describe(5))

local obj = {n = 3}
function obj:get()
  return self.n
end
function obj:add(k)
  self.n += k
  return self
end
print(obj:add(4):get())

Registry = {}
function Registry.add(name)
  Registry[name] = #name
  return Registry[name]
end
print(Registry.add("alpha"), Registry.alpha)

local selfRef = {}
selfRef.me = selfRef
print(rawequal(selfRef.me, selfRef))

local k = "dyn"
local dynamic = {[k] = 1, [k .. "2"] = 2}
print(dynamic.dyn, dynamic.dyn2)

local function build(a, b, c)
  return {first = a, second = b, third = c, all = {a, b, c}}
end
local built = build("p", "q", "r")
print(built.first, built.third, #built.all, built.all[2])

local vals = {select(2, "x", "y", "z")}
print(#vals, vals[1], vals[2])
print(table.concat({"a", "b", "c"}, "-"))

local grid = {
  {1, 2},
  {3, 4},
}
grid[2][1] += 10
print(grid[1][2], grid[2][1])

local config = {
  name = "cfg",
  size = 3,
  tags = {"a", "b"},
  callback = function(v)
    return v + 1
  end,
}
print(config.name, config.size, #config.tags, config.callback(1))
