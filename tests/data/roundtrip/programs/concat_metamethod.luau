-- A chain of concatenations groups from the right, so a __concat metamethod
-- sees the literals after it joined, never the ones before it.
local mt = {__concat = function(a, b) return "[" .. tostring(a) .. "|" .. tostring(b) .. "]" end}
local x = setmetatable({}, mt)
mt.__tostring = function() return "x" end
print("a" .. "b" .. x)
print(x .. "a" .. "b")
print("a" .. "b" .. x .. "c" .. "d")
print("a" .. "b" .. 1 .. x)
print("a" .. "b" .. "c" .. 2 .. "d")
local function tag(v) return "<" .. "(" .. v .. ")" .. ">" end
print(tag(x), tag("y"))

-- A metamethod that gives no string: every step of the chain reaches it.
local seen = {}
local y = setmetatable({}, {__concat = function(a, b)
    table.insert(seen, type(a) == "string" and a or "y")
    return a == "" and b or setmetatable({}, getmetatable(b))
end})
local _ = "p" .. "q" .. "r" .. y
print(table.concat(seen, ","))
