local function sq(x)
	return x * x
end
local function add(a, b)
	local t = a + b
	return t
end
local y = sq(3 + math.random())
print(sq(y), add(y, y))
local function g()
	return add(y, y) + 1
end
print(g())
