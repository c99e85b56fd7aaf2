local total = 0
for i = 10, 1, -2 do
  if i % 3 == 0 then continue end
  total += i
end
local n = 0
while true do
  n += 1
  if n > 5 then break end
end
repeat
  local done = n <= 0
  n -= 2
until done
for k, v in pairs({a = 1, b = 2}) do total += v end
for _, v in ipairs({3, 4}) do total *= v end
print(total, n)
