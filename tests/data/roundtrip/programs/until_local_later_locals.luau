-- An until condition that reads a body local, under later main-chunk locals
-- that take the local's register number.
local function f(a)
    local i = 0
    repeat
        i += 1
        local n = i * 2
        if a then break end
    until n > 3
    return i
end
print("start")
local lo = 1
local hi = 5
print(f(false), lo, hi)
