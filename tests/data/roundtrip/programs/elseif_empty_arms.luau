-- Elseif chains of three and four arms with empty arms (the first, middle
-- ones) ending numeric and while loop bodies: each arm after an empty one
-- stays in the chain.
local function check(s)
    print("check", s)
    return false
end

for i = 1, 4 do
    if i == 1 then
    elseif i == 2 then
        print("two")
    elseif i == 3 then
    elseif check(i) then
        print("never")
    else
        print("else", i)
    end
end

local j = 0
while j < 4 do
    j += 1
    if j == 1 then
        print("w1")
    elseif j == 2 then
    elseif check(j) then
        print("never")
    end
end
