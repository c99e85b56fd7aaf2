local function pick(flag, a)
	if flag then
		return a * 2
	end
	return a
end
local function box(v)
	return { value = v, kind = "box" }
end
local x = math.random()
print(pick(true, x), pick(nil, x))
print(box(x).value, box(7).value)
