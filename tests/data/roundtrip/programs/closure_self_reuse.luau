-- A recursive local function whose register held another local before, and
-- that a later closure captures: its self-reference is the new local.
do local a = tostring(1) print(a) end
local function gen(n)
    if n > 0 then print(n) gen(n - 1) end
end
local g = function() gen(2) end
g()

local function outer()
    do local s = tostring("x") print(s) end
    local function count(n)
        if n > 0 then count(n - 1) end
        return n
    end
    return function() return count(3) end
end
print(outer()())
