local function classify(n, flag)
  if n < 0 then
    return "negative"
  elseif n == 0 then
    return "zero"
  elseif n > 100 and not flag then
    return "big"
  else
    return flag and "flagged" or "small"
  end
end
local x = classify(5, false) == "small" or classify(-1)
print(classify(0), classify(500), classify(7, true), x)
