-- Loops of every kind, their exits and their variables, without tables.
local n = 0
while n < 3 do
  n = n + 1
  print("while", n)
end

local m = 0
while true do
  m = m + 1
  if m >= 4 then
    break
  end
  print("while true", m)
end

local c = 0
while c < 10 do
  c = c + 1
  if c % 2 == 0 then
    continue
  end
  if c > 7 then
    break
  end
  print("odd", c)
end

local r = 1
repeat
  r = r * 3
  print("repeat", r)
until r > 20

local q = 0
while true do
  q = q + 5
  print("q", q)
  if q > 12 then break end
end

for i = 1, 3 do
  print("up", i)
end
for i = 1, 7, 2 do
  print("odd up", i)
end
for i = 6, 1, -2.5 do
  print("down", i)
end
local count = 0
for _ = 1, 4 do
  count = count + 1
end
print("count", count)

for i = 1, 3 do
  i = i * 10
  print("written", i)
end

local f
for i = 1, 3 do
  f = function()
    return i * 100
  end
end
print("captured", f())

local g
for i = 1, 2 do
  local j = i
  g = function()
    j = j + 1
    return j
  end
  print("boxed", g(), j)
end

for word in string.gmatch("a bb ccc", "%a+") do
  print("word", word, #word)
end
for k, v in pairs(table.pack(10, 20)) do
  print("pairs", k, v)
end
for k, v in next, table.pack(30, 40) do
  print("next", k, v)
end
for i, v in ipairs(table.pack(5, 6, 7)) do
  if v == 6 then
    continue
  end
  print("ipairs", i, v)
end

local function iter(limit)
  return function(_, i)
    if i < limit then
      return i + 1
    end
    return nil
  end, nil, 0
end
for i in iter(3) do
  print("iter", i)
end
local function counter(limit)
  local k = 0
  return function()
    k = k + 1
    if k <= limit then
      return k
    end
    return nil
  end
end
for i in (counter(2)) do
  print("paren", i)
end

local function has(t, x)
  for _, v in t do
    if v == x then
      return true
    end
  end
  return false
end
local h = table.pack(1, 2, 3)
h = has(h, 2)
print("has", h)

local function firstOver(t, x)
  for _, v in ipairs(t) do
    if v > x then
      return v
    end
  end
  return -1
end
local big = firstOver(table.pack(3, 8, 12), 5)
print("firstOver", big, firstOver(table.pack(1), 5))

local function indexOf(t, x)
  for i, v in ipairs(t) do
    if v == x then
      return i * 2
    end
  end
  return #t + 100
end
print("indexOf", indexOf(table.pack(4, 5), 5), indexOf(table.pack(4, 5), 9))

local total = 0
for i = 1, 3 do
  for j = 1, 3 do
    if j > i then
      break
    end
    total = total + i * j
  end
end
print("nested", total)

local w = 0
while w < 20 do
  w = w + 1
  if w % 3 == 0 then
    print("fizz", w)
  else
    print("a", w)
    print("b", w)
    print("c", w)
    print("d", w)
    print("e", w)
  end
  if w > 5 then break end
end

local s = 0
for i = 1, 10 do
  if i == 4 then
    break
  end
  s = s + i
end
print("s", s)
