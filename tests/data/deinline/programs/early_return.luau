local function clamp(v, hi)
	if v > hi then
		return hi
	end
	return v
end
local function show(s)
	print("value", s)
end
local n = math.random(1, 20)
local m = clamp(n, n - 3)
show(m)
show(tostring(n))
print(m)
