-- A register that held one closure takes another whose parameter has the
-- register's generated name: the new closure's body reads its parameter,
-- not the closure the register held before.
do
    local first = function(p) return p end
    print(first(0))
end
local negate = function(value)
    return -value
end
for j = 1, 2 do
    local function show()
        print(negate(j))
    end
    show()
end

if true then
    do
        local inner = function(p) return p end
        print(inner(3))
    end
    local scale = function(value)
        return value * 10
    end
    for j = 1, 2 do
        print(scale(j))
    end
end
