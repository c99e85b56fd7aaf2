-- Globals and upvalues written and read in straight lines.
Total = 1
Total = Total + 4
print(Total)
local label = "count"
local function describe()
  return label .. "=" .. tostring(Total)
end
print(describe())
label = "sum"
print(describe())
local x, y, z = 1, 2, 3
x, y = y, x
print(x, y, z)
local msg = "n: " .. tostring(x + y * z)
print(msg, #msg)
print(string.len(msg), msg:upper())
print(math.min(x, y), math.sqrt(16))
