-- Else branches that start with an early exit (break or continue) and go on,
-- in numeric, while, repeat and nested loops, with one-line and multi-line
-- conditions.
local function check(x)
    return x ~= nil
end

local function numericContinue(a, b, c)
    local out = {}
    for i = 1, 3 do
        if a == i then
            table.insert(out, "a" .. i)
        else
            if b == i then continue end
            if c then table.insert(out, "c" .. i) end
        end
        table.insert(out, "t" .. i)
    end
    return table.concat(out, ",")
end

local function whileBreak(n, stop)
    local out = {}
    local i = 0
    while i < n do
        i += 1
        if i % 2 == 0 then
            table.insert(out, "even" .. i)
        else
            if i == stop then break end
            if i > 1 then table.insert(out, "odd" .. i) end
        end
    end
    return table.concat(out, ",")
end

local function repeatBreak(n, stop)
    local out = {}
    local i = 0
    repeat
        i += 1
        if i % 2 == 0 then
            table.insert(out, "even" .. i)
        else
            if i == stop then break end
            if i > 1 then table.insert(out, "odd" .. i) end
        end
    until i >= n
    return table.concat(out, ",")
end

local function nestedBreak(rows)
    local out = {}
    for r = 1, rows do
        local v = 0
        while v < 3 do
            v += 1
            if v == r then
                table.insert(out, "d" .. r)
            else
                if v > r + 1 then break end
                if v ~= 2 then table.insert(out, r .. ":" .. v) end
            end
        end
    end
    return table.concat(out, ",")
end

local function wideContinue(t, a)
    local out = {}
    for _, v in ipairs(t) do
        if a == v then
            table.insert(out, "a")
        else
            if check(v) and
                v == 2 then continue end
            if v == 3 then table.insert(out, "three") end
        end
        table.insert(out, tostring(v))
    end
    return table.concat(out, ",")
end

print(numericContinue(2, 3, true), numericContinue(1, 2, false))
print(whileBreak(7, 5), whileBreak(7, 0))
print(repeatBreak(7, 5), repeatBreak(7, 0))
print(nestedBreak(3))
print(wideContinue({1, 2, 3}, 1), wideContinue({1, 2, 3}, 3), wideContinue({1, 2, 3}, 5))
