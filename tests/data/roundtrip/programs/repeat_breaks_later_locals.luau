-- A repeat body that declares a local and leaves by two breaks, closed by
-- an until built from both breaks, in a chunk whose later locals take the
-- local's register: the condition reads the body's local.
local function f1(a)
    local u = 0
    repeat
        u += 1
        local n = u
        if a then break end
        if n > 1 then break end
    until u >= 2
    return "done"
end
print(f1(false))
local x1 = 1
local x2 = function() end
