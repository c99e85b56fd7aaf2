local function greet(name)
	return "hi " .. name
end
print(greet("a"), tostring(12))
