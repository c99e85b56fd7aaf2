-- The second and later results of a call, read by the statements that
-- follow: each read comes after the call.
local function two(x)
    return x, x + 1
end
local function three(x)
    return x, x * 2, x * 3
end

local a, b = two(1)
local c = b
print(c)

local d, e = two(2)
if e > 2 then print("big", e) end

local f, g = two(3)
local list = {
    (nil or g),
}
print(list[1], #list)

local h, i = two(4)
local inc = function() return i + 1 end
print(inc())

local j, k, l = three(5)
print(l .. "!", k)

local m, n = two(6)
for step = 1, n do
    if step > 2 then break end
    print(step)
end

local o, p = two(7)
local s = "v" .. p
print(s)

local q, r = two(8)
print(not r, -r, #tostring(r))

local function pass(x, y)
    local u, v = two(x)
    return v + y
end
print(pass(1, 2))

local w, x = two(9)
while x > 9 do
    x -= 1
end
print(x)

local t1, t2 = two(10)
local obj = {n = t2}
print(obj.n)
