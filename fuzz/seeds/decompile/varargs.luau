local function pack(...)
  return {n = select("#", ...), ...}
end
local function pick(i, ...)
  local a, b = select(i, ...)
  return b, a
end
local function spread(t) return table.unpack(t, 1, t.n) end
local p = pack(1, nil, 3)
print(p.n, pick(2, "a", "b", "c"), spread(p))
