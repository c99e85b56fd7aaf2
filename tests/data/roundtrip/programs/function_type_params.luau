-- Parameters of function type and return types on a function's header,
-- with bodies that start with a parenthesis.
local function call(g: () -> ()) g() end
call(function() print("called") end)

local function either(g: (string) -> ()) (g or print)("x") end
either(nil)
either(print)

local function scaled(g: (number) -> number, x: number): number
    (g or print)(x)
    return x + 1
end
print(scaled(print, 2))

local function pair(x: number): (number, string)
    (print)(x)
    return x, "a"
end
print(pair(3))
