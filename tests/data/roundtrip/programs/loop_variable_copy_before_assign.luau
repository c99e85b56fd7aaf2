-- A copy of a loop variable, taken before a closure that assigns the loop
-- variable runs: the copy and the loop variable stay two locals.
local function loop()
    local res = {}
    for i = 1, 3 do
        local cur = i
        local function mut() i = 0 end
        mut()
        res[#res + 1] = cur .. ":" .. i
    end
    return table.concat(res, " ")
end
print(loop())
