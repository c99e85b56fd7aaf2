local function risky(v)
  if typeof(v) ~= "number" then
    error({code = 1, msg = "not a number"})
  end
  assert(v >= 0, "negative")
  return math.sqrt(v)
end
local ok, err = pcall(risky, "x")
local ok2, res = pcall(risky, 16)
local ok3, msg = pcall(function() return risky(-1) end)
print(ok, err.code, ok2, res, ok3, string.find(msg, "negative") ~= nil)
