local function make()
	local function half(v)
		return v / 2
	end
	return function(t)
		return half(t) + math.floor(t)
	end
end
print(make()(7))
