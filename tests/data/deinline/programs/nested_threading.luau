local function scale(v)
	return v * 3
end
function outer(t)
	local function inner(u)
		return scale(u) + scale(t)
	end
	return inner
end
print(outer(2)(5), scale(math.random()))
