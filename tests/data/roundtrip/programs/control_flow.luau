-- Branches, loops and value choices without tables.
local function classify(n)
  if n < 0 then
    return "negative"
  elseif n == 0 then
    return "zero"
  elseif n % 2 == 0 then
    return "even"
  else
    return "odd"
  end
end
print(classify(-3), classify(0), classify(4), classify(7))

local total = 0
for i = 1, 10 do
  if i % 3 == 0 then
    continue
  end
  if i > 8 then
    break
  end
  total = total + i
end
print("total", total)

for i = 10, 1, -3 do
  print("down", i)
end

local function range(n)
  return function(_, i)
    if i < n then
      return i + 1
    end
    return nil
  end, nil, 0
end
for i in range(4) do
  print("range", i)
end

local function pairsOf(n)
  return function(_, i)
    if i < n then
      return i + 1, (i + 1) * (i + 1)
    end
  end, nil, 0
end
for i, sq in pairsOf(3) do
  for j in range(i) do
    if j == 2 then
      break
    end
    print("nested", i, sq, j)
  end
end

local k = 0
while k < 5 do
  k = k + 1
  if k == 2 then
    continue
  end
  print("while", k)
end

local r = 0
repeat
  r = r + 2
until r >= 7
print("repeat", r)

local function pick(a, b)
  local x = a and b or "none"
  local y = (a or b) and "some" or "no"
  local z = if a then "then" elseif b then "elseif" else "else"
  return x, y, z
end
print(pick(true, "b"))
print(pick(false, nil))
print(pick(nil, 1))

local function count(...)
  local n = select("#", ...)
  local s = 0
  for i = 1, n do
    local v = select(i, ...)
    if type(v) == "number" then
      s = s + v
    end
  end
  return n, s, ...
end
print(count(1, "two", 3, nil, 5))

local function fib(n)
  if n < 2 then
    return n
  end
  return fib(n - 1) + fib(n - 2)
end
print("fib", fib(15))

local text = "hello"
local upper = text:upper()
local found = 0
for c in string.gmatch("a1b2c3", "%d") do
  found = found + tonumber(c)
end
print(upper, found, text:len() > 3 and "long" or "short")

local acc = 0
for i = 1, 3 do
  for j = 1, 3 do
    if i == j then
      continue
    end
    acc = acc + i * j
  end
end
print("acc", acc)

local flag = false
local i = 0
while true do
  i = i + 1
  if i >= 4 then
    flag = not flag
    break
  end
end
print("flag", flag, i)
