local function less(a, b)
	return a < b
end
local p, q = math.random(), math.random()
local r = p < q
print(r, less(p, q), less(q, p))
