-- Short statements packed several to a line, as in terse scripts.
local a, b, c = 1, 2, 3; local d = a + b; local e = d * c
print(a, b, c, d, e)
local x = 0; for i = 1, 5 do x = x + i end; print(x)
local t = {}; t.a = 1; t.b = 2; t.c = t.a + t.b; print(t.c)
local function f(n) if n > 2 then return n else return -n end end; print(f(1), f(3))
local s = ""; for _, w in ipairs({ "x", "y", "z" }) do s = s .. w end; print(s)
local n = 10; while n > 1 do n = n // 2 end; print(n)
local u = { 1, 2 }; u[#u + 1] = 3; u[#u + 1] = 4; print(#u, u[4])
if a < b then print("lt") else print("ge") end; print("done")
local g = function(v) return v + 1 end; local h = g(g(1)); print(h)
