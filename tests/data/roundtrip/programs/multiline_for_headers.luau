-- Loops whose header spreads over several lines (a table constructor of
-- four or more items, a function literal) inside functions that sit beside
-- locals of the enclosing scope.
function outer()
    local a, b, c = math.abs, math.abs, math.abs
    function f()
        for i = 1, #{10, 20, 30, 40} do print(i) end
    end
    return a, b, c
end
outer()
f()

local x, y, z = math.abs, math.floor, math.max
local function top()
    for i = 1, #{10, 20, 30, 40} do print(i) end
end
top()

local function reads()
    -- the header's later lines read the enclosing local
    for i = 1, #{z(1, 2), 20, 30, 40} do print(i, x(-i)) end
end
reads()

local function literal()
    for k, v in pairs((function() local t = {} t.key = 5 return t end)()) do print(k, v) end
end
literal()

local function nested()
    for i = 1, #{10, 20, 30, 40}, 2 do
        for j = 1, #{1, 2, 3, 4} do print(i, j, y(i / j)) end
    end
end
nested()
print(x(-1), y(2.5), z(3, 4))
