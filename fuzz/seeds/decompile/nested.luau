local grid = {}
for y = 1, 3 do
  local row = {}
  for x = 1, 3 do
    if x == y then
      row[x] = 1
    elseif x > y then
      break
    else
      row[x] = 0
    end
  end
  grid[y] = row
end
local function find(target)
  for y, row in grid do
    for x, v in row do
      if v == target and x ~= y then return x, y end
    end
  end
  return nil
end
print(#grid[1], #grid[3], find(0))
