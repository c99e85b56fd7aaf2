-- Nested functions at two depths whose local functions share generated names
-- with the main chunk's locals: every call keeps calling its own function.
local n = 0
repeat
    n += 1
    local function peek() return n end
until n >= 2
local function show(v)
    print(v)
    return v
end
print(show(n), n)
local function f1(...)
    local function h2(w, ...)
        local a, b = w, n
    end
    h2(9)
    local function f3(a, ...)
        local function h4(w, ...)
            local a = n
        end
        h4(3)
        return 'done'
    end
    print(f3())
    return 'done'
end
print(f1())
local function f5()
    local function h6(w, x)
        local a = n
    end
    h6(3)
    local function f7(a, b)
        local function h8(w, ...)
            return n
        end
        h8(7)
        return 'done'
    end
    print(f7())
    return 'done'
end
print(f5())
