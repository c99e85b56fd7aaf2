-- Copies of locals that closures assign, as operands of operators and
-- comparisons, with a call to their right that assigns the local.
local item = 2
local function set(d)
    item = d * 2
    return item
end
print(set((nil or item) + (set(item) + item)), item)

local n = 1
local function bump()
    n = n + 10
    return n
end
print((nil or n) < bump(), n)
print((nil or n) - bump() * 2, n)

local function inner(x)
    local seen = x
    local function grow(k)
        seen = seen + k
        return seen
    end
    local a = (nil or seen) * grow(3)
    local b = (nil or seen) == grow(0)
    return a, b, seen
end
print(inner(4))
