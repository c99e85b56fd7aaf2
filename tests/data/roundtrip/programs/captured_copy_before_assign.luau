-- A copy of a captured local, taken before a closure that assigns the local
-- is made: the copy keeps the value of then.
local function run(c)
    local before = c
    local function bump(...)
        c = 100
    end
    bump()
    print(before, c)
end
run(5)
