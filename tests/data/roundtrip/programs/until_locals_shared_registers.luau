-- Until conditions over several lines reading a body local that shares its
-- register with a temporary, in loops of every kind and nested functions,
-- under later main-chunk locals.
local function a1(flag)
    local i = 0
    repeat
        i += 1
        local n = i * 2
    until flag
        or n > 3
    return i
end
local function a2(t)
    local c = 0
    for _, v in t do
        repeat
            c += 1
            local w = v + c
            if w == 100 then break end
        until w > 4
            or c > 9
    end
    return c
end
local function a3()
    local k = 0
    while k < 3 do
        k += 1
        local j = 0
        repeat
            j += 1
            local s = j + k
            if s == 50 then break end
            if s == 60 then break end
        until s >= 4
    end
    return k
end
local function a4(x)
    local function deeper(y)
        local u = 0
        repeat
            u += 1
            local z = u * y
            if x then break end
        until z > 5
            or u > 8
        return u
    end
    return deeper(2)
end
print(a1(false), a2({1, 2}), a3(), a4(false))
local b1 = 1
local b2 = 2
local b3 = function() return 3 end
local b4 = 4
print(b1, b2, b3(), b4)
