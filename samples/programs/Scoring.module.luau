-- A ModuleScript: returns a scoring function over its arguments.
local bonus = 5
return function(...)
  local total = 0
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    if type(v) == "number" and v > 0 then
      total = total + v
    elseif v == "bonus" then
      total = total + bonus
    end
  end
  return total
end
