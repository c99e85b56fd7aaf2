-- A module of two accessors over one upvalue.
local current
local M = {}
function M.set(v)
	current = v
end
function M.get()
	return current
end
M.set(5)
print(M.get())
M.set("five")
print(M.get())
return M
