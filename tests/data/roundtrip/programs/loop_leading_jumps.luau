-- For loops whose body starts with an unconditional continue or break:
-- the compiler threads the loop's back edge through that jump.
local n = #{1, 2}
for i = 1, n do continue end
print("numeric continue")
for i = 1, n do break end
print("numeric break")
for k, v in pairs({1, 2}) do continue end
print("generic continue")
for k, v in pairs({1, 2}) do break end
print("generic break")
for _, v in ipairs({3, 4}) do continue end
for _, v in ipairs({3, 4}) do break end
for i = 1, n do do continue end end
print("do continue")
for i = 1, n do do break end end
print("do break")
for i = n, 1, -1 do do continue end print("never", i) end

-- Nested loops as the first statement.
local hits = 0
for i = 1, n do
	for j = 1, n do continue end
	hits += i
end
for i = 1, n do
	for j = 1, n do break end
end
for i = 1, n do
	for k in pairs({a = 1}) do
		continue
	end
end
for i = 1, n do
	while true do break end
end
for k, v in pairs({10, 20}) do
	for i = 1, v do break end
	hits += v
end
print("nested", hits)

-- The same inside functions, with values live after the loop.
local function count(t)
	local c = 0
	for _ in pairs(t) do continue end
	for i = 1, #t do
		for j = 1, i do continue end
		c += i
	end
	for _, v in ipairs(t) do
		do break end
	end
	return c
end
print("count", count({5, 6, 7}))

local function first(t)
	local found = nil
	for i, v in ipairs(t) do
		found = v
		break
	end
	for i = 1, #t do break end
	return found
end
print("first", first({"x", "y"}), first({}))

local function deep(m)
	local total = 0
	for a = 1, m do
		for b = 1, m do
			for c = 1, m do continue end
			total += a * b
		end
	end
	return total
end
print("deep", deep(3))
