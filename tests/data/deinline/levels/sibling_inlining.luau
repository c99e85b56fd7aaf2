local function add1(v)
	return v + 1
end
local function twice(v)
	local r = add1(v)
	return add1(r) + math.abs(v)
end
print(twice(3))
