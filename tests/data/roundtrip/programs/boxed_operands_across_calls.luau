-- Boxed locals and upvalues read as operands of comparisons, arithmetic,
-- concatenation, table constructors, stores and calls whose other operands
-- call closures that assign them.
local function ops()
    local i = 0
    local out = {}
    repeat
        i += 1
        local s = i
        local function bump(d)
            s = s + d
            return s
        end
        out[#out + 1] = tostring(s < bump(1))
        out[#out + 1] = tostring(s + bump(1))
        out[#out + 1] = s .. bump(1)
        local t = {s, bump(1), s}
        out[#out + 1] = t[1] .. "," .. t[2] .. "," .. t[3]
        out[#out + 1] = tostring(s == bump(0))
        print(s, bump(1), s)
        local u = {}
        u[s] = bump(1)
        for k, v in pairs(u) do out[#out + 1] = k .. "=" .. v end
        out[#out + 1] = tostring(bump(1) > s)
        out[#out + 1] = tostring(s * bump(2) - s)
    until i >= 2
    return table.concat(out, " ")
end
print(ops())
local function upvals(...)
    local x = 1
    local function outer(...)
        local function bump(...) x = x + 1; return x end
        print(x < bump(), x + bump(), x .. bump())
        local y = x
        local function deeper(...)
            local function bump2(...) y = y * 3; x = x + 1; return y end
            print(y < bump2(), x < bump2(), y .. bump2() .. x)
            return y
        end
        return deeper()
    end
    return outer()
end
print(upvals())
local g = 3
local function bumpG() g = g * 2 return g end
for _ = 1, 2 do
    local l = g
    local function b2() l = l + 5 return l end
    print(g < bumpG(), l + b2(), l)
end
