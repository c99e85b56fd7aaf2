local a = 1
local b = a * 3
return b + 2
