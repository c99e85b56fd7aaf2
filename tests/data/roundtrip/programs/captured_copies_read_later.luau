-- Copies of captured locals (parameters, loop variables of every kind,
-- upvalues of upvalues, main-chunk locals) taken before closures that assign
-- them run, read afterwards in prints, conditions, concatenation,
-- arithmetic and table constructors.
local function copies(c, d)
    local before = c
    local also, again = c, d
    local t = {c, d}
    local function bump(...)
        c = 100
        d = 200
    end
    bump()
    print(before, also, again, t[1], t[2], c, d)
    if before == 5 then print("if", before) end
    local s = before .. ":" .. c
    print(s, #t, before + c)
    return before
end
print(copies(5, 6))
local function loops()
    local res = {}
    for i = 1, 3 do
        local cur = i
        local function mut() i = 0 end
        mut()
        res[#res + 1] = cur .. ":" .. i
    end
    for k, v in ipairs({"a", "b"}) do
        local key, val = k, v
        local function mut() k = 10; v = "z" end
        mut()
        res[#res + 1] = key .. val .. k .. v
    end
    local w = 0
    while w < 2 do
        w += 1
        local copy = w
        local function mut() w = w + 10 end
        mut()
        res[#res + 1] = copy .. "/" .. w
    end
    return table.concat(res, " ")
end
print(loops())
local function later(c)
    local before = c
    local function set(v) c = v end
    local function get() return c end
    set(7)
    local r = {before, get(), c}
    print(r[1], r[2], r[3])
    set(8)
    return before, c
end
print(later(1))
local function upOfUp()
    local c = 5
    local function mid()
        local before = c
        local function bump() c = c + 1 end
        bump()
        print("mid", before, c)
        local function deeper()
            local b2 = c
            local function bump2() c = c * 2 end
            bump2()
            return b2, c
        end
        return deeper()
    end
    print(mid())
    print(c)
end
upOfUp()
local top = 1
local topCopy = top
local function setTop() top = 50 end
setTop()
print(topCopy, top)
