-- A boxed local read as the left operand of a comparison whose right
-- operand calls a closure that assigns it: the local is read after the call.
local i = 0
repeat
    i += 1
    local s = i
    local function bump(d)
        s = s + d
        return s
    end
    print(s < bump(1), s)
until i >= 2
