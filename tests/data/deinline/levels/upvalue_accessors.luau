local current
local M = {}
function M.set(v)
    current = v
end
function M.get()
    return current
end
return M
