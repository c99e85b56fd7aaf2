local a, b = 17, 5
local r = {a // b, a % b, a ^ 2, -a, a / b}
local m = bit32.band(a, 0xF) + bit32.lshift(1, 4)
local k = 2 * 3 + 1
a += k
b ^= 2
local big = math.max(a, b, m) - math.floor(2.5)
print(r[1], r[2], r[3], r[4], r[5], m, a, b, big, 1e300 * 1e10, 0 / 1)
