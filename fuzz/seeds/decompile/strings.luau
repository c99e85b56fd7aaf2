local name, count = "world", 3
local s = `hello {name}, {count * 2} times`
local parts = {}
for word in string.gmatch("a,b,c", "[^,]+") do
  table.insert(parts, word:upper())
end
local joined = table.concat(parts, "-") .. "!" .. #s
print(s, joined, ("x"):rep(count), string.format("%5.2f", 1 / 3))
