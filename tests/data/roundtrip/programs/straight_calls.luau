-- Straight-line calls, arithmetic and strings.
local a = 7
local b = 3
print(a + b, a - b, a * b, a / b, a // b, a % b, a ^ 2)
print(a + 1, a - 1, 2 * a, a / 4, 1 - a, 1 / a)
print(-a, not a, #"hello")
local s = "x" .. a .. "y" .. b
print(s)
print(("%d items"):format(a), ("%s and %s"):format("left", "right"))
print(string.rep("ab", 3), math.floor(7.5), math.max(a, b, 10))
local up = string.upper("shout")
print(up, up:lower(), up:sub(2, 3))
print()
print(select("#", 1, 2, 3))
print(tostring(nil), tostring(true), tostring(false))
local n = tonumber("42")
print(n * 2)
print(math.abs(-3), (math.modf(3.25)))
print(string.format("%5.2f", 3.14159))
local first, second = string.find("hello world", "wor")
print(first, second)
print(type(print), type(nil), type(1))
