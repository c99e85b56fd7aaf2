-- An until condition written over several lines still reads the locals of
-- the loop's body, also when a local of the same name is declared outside.
for k = 1, 2 do
    local r9 = 0
    repeat
        r9 += 1
        local q10 = r9 * 2
        if false then break end
    until q10 >= 4 or true
    print(k, r9)
end

local function count(limit)
    local steps = 0
    repeat
        steps += 1
        local doubled = steps * 2
        local label = "n" .. doubled
        if steps > 10 then break end
    until doubled >= limit and #label > 0 or (function()
        return steps > 5
    end)()
    return steps
end
print(count(6), count(100))
