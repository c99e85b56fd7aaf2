local Stack = {}
Stack.__index = Stack
function Stack.new() return setmetatable({items = {}, size = 0}, Stack) end
function Stack:push(v)
  self.size += 1
  self.items[self.size] = v
end
function Stack:pop()
  local v = self.items[self.size]
  self.items[self.size] = nil
  self.size -= 1
  return v
end
local s = Stack.new()
s:push({x = 1, [2] = "two", "first"})
s:push(42)
print(s:pop(), s:pop().x, #s.items)
