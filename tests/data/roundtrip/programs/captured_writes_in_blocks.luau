-- A copy taken before a closure assigns the local, with a generic loop's
-- variable; an operand read beside a call that assigns it, in a do block.
for k, i in ipairs({20}) do
    local item = k
    local function bump(d)
        k = k + d
    end
    bump(5)
    print(item, k, i)
end

do
    local value = (if false then 17 else tonumber(0))
    local a, result = "x y", (tonumber(8) % 7)
    local function set2(b, ...)
        value = (4) % 1000
        return value
    end
    print(value - set2(#a:sub(1, 2)), value, result)
end
local x7 = function() end
print(type(x7))
