-- A server Script: greets a few numbered players, counting the even ones.
local Players = game:GetService("Players")
local function greet(n)
  if n % 2 == 0 then
    return "hello, player " .. n .. " (even)"
  end
  return "hello, player " .. n
end
local evens = 0
for i = 1, 5 do
  print(greet(i))
  if i % 2 == 0 then
    evens = evens + 1
  end
end
print("evens:", evens, Players.Name)
