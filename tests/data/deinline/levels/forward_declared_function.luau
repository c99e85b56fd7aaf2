-- A local declared first and given its function later counts as assigned:
-- no level inlines it, so a direct call proves nothing.
local f
f = function(x)
	return x + 1
end
print(f(2), math.abs(-1))
