-- Values computed by branches: and/or chains, comparisons stored as values
-- and if-then-else expressions, nested ones among them, with no loops and
-- no tables.
function functionsGet(y)
  return nil
end

local function logic(a, b, c)
  local x = a and b or c
  local y = a or b
  local z = a and b
  local w = not a or b and c
  local v = (a or b) and c
  print("logic", x, y, z, w, v)
  return x
end
print(logic(1, 2, 3), logic(nil, 2, 3), logic(false, false, nil), logic(1, false, "c"))

local function compares(a, b, c)
  local y = (a < b) or c
  local lt = a < b
  local both = a < b and b < c
  local either = a == b or b == c
  local neg = not (a <= b) and c
  local mixed = a < b and "ascending" or "not ascending"
  print("compares", y, lt, both, either, neg, mixed)
end
compares(1, 2, 3)
compares(3, 2, 1)
compares(2, 2, 2)

local function choices(n, s)
  local kind = if n > 0 then "positive" elseif n < 0 then "negative" else "zero"
  local label = if s then s .. "!" else "none"
  local inner = if n > 0 then (if n > 10 then "big" else "small") else "low"
  local num = if n == 0 then 1 else n * 2
  print("choices", kind, label, inner, num)
  return kind
end
print(choices(5, "a"), choices(-3, nil), choices(0, "b"), choices(50, false))

local function own(x, y)
  x = x or 5
  y = y and y + 1
  print("own", x, y)
  x = if x then functionsGet(y) else 5
  print("mend", x)
  y = if y then functionsGet(x) else 6
  print("mend", y)
end
own(nil, 1)
own(3, nil)
own(false, 7)

local function calls(a, b)
  local r = tostring(a) == "1" and math.max(a, b) or math.min(a or 0, b or 0)
  local s = (a and tostring(a)) or (b and tostring(b)) or "neither"
  print("calls", r, s, a and tostring(b) or tostring(a))
end
calls(1, 2)
calls(nil, 4)
calls(nil, nil)
calls(7, 3)

local function returns(a, b)
  return a and b, a or b, a == b, if a then 1 else 2, not a
end
print(returns(1, nil))
print(returns(nil, 2))
print(returns(3, 3))

local function captured(a)
  local flag = a ~= nil
  local function get()
    return flag
  end
  print("captured", get(), flag and "set" or "unset")
end
captured(1)
captured(nil)

local function long(a)
  local v = if a then "a long text on the then side of this if-expression, which keeps on going" else "an equally long text on the else side, and it goes on"
  local w = if a
    then "then on a line of its own"
    else "else on a line of its own"
  print("long", v, w)
end
long(true)
long(nil)

local function nested(a, b, c, d)
  local x = if a then (if b then c else d) else d
  local y = if a then c elseif b then c else d
  local z = a and (b or c) or d
  local q = (a and b) or (c and d)
  print("nested", x, y, z, q)
end
nested(1, 2, 3, 4)
nested(1, nil, 3, 4)
nested(nil, 2, 3, 4)
nested(nil, nil, nil, 4)
nested(false, false, 3, nil)

local function seeded(a, b)
  local done = false
  if a then
    done = true
  end
  local ok = true
  if b then
    ok = a == b
  end
  print("seeded", done, ok)
end
seeded(1, 1)
seeded(nil, 2)
seeded(3, 4)
