-- If statements: guards, else parts, elseif chains, compound conditions and
-- comparison values, with no loops and no tables.
local function classify(n)
  if n < 0 then
    return "negative"
  elseif n == 0 then
    return "zero"
  elseif n < 10 then
    return "small"
  else
    return "large"
  end
end
print(classify(-4), classify(0), classify(3), classify(99))

local function guard(x)
  if not x then return end
  print("guarded", x)
end
guard(nil)
guard(5)

local function both(a, b)
  if a and b then
    print("both", a, b)
  end
  if a or b then
    print("either", a, b)
  end
  if a and b or not a then
    print("mixed", a, b)
  end
end
both(1, 2)
both(nil, 2)
both(1, nil)
both(false, false)

local function pick(a, b)
  local r
  if a > b then
    r = a
  else
    r = b
  end
  print("pick", r)
  return r
end
pick(3, 9)
pick(12, 1)

local function compare(a, b)
  local lt = a < b
  local ge = not (a < b)
  local eq = a == b
  print(lt, ge, eq, 5 < a, b >= 2)
end
compare(1, 2)
compare(4, 4)

local function nested(a, b, c)
  if a then
    if b then
      print("a and b")
    else
      print("a only")
    end
    if c then
      return "c"
    end
    print("after c")
  else
    print("no a")
  end
  return "end"
end
print(nested(true, true, false), nested(true, false, true), nested(false, true, true))

local function early(x)
  if x == nil then
    print("nil given")
    return 0
  end
  local y = x * 2
  print("doubled", y)
  return y
end
print(early(nil), early(21))

local function strings(s)
  if s == "a" then
    print("is a")
  elseif s ~= "b" then
    print("not b", s)
  end
  if s == nil or #s > 1 then
    print("long or nil")
  end
end
strings("a")
strings("b")
strings("cc")
