-- A name the main chunk chooses by usage stays out of a nested function
-- whose local function shares the main chunk's generated name (its own
-- parameter has that name too): the call keeps calling the local function.
local n = 0
repeat
    n += 1
    local function peek() return n end
until n >= 2
local function show(v)
    print(v)
    return v
end
print(show(n), n)
local function outer(...)
    local function helper(w, ...)
        local a, b, c = 1, w, n
    end
    helper(1)
    return "done"
end
print(outer())
