-- A table written out before its list store, whose entries are then stored
-- one by one; a function among them spans lines with a blank one inside.
local t = {false and (tostring(tostring(1)) == tostring(2)), function()
  print("one")

  print("two")
end}
t[2]()

local u = {false and (tostring(tostring(3)) == tostring(4)), function()
  print("three")

  print("four")
end, select(2, "x", "five", "six")}
u[2]()
print(#u, u[3], u[4])
