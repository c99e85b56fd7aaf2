-- A module table with methods, defined the way libraries usually are.
local Stack = {}
Stack.__index = Stack

function Stack.new(...)
    local self = setmetatable({
        items = { ... },
        pushes = 0,
    }, Stack)
    return self
end

function Stack:push(v)
    self.pushes = self.pushes + 1
    self.items[#self.items + 1] = v
    return self
end

function Stack:pop()
    local n = #self.items
    if n == 0 then
        return nil
    end
    local v = self.items[n]
    self.items[n] = nil
    return v
end

function Stack:size() return #self.items end

local config = {
    limits = {
        low = 1,
        high = 100,
    },
    names = {
        "first",
        "second",
    },
    enabled = true,
    ratio = 0.5,
}

local s = Stack.new(1, 2)
s:push(3):push(4)
print(s:size(), s:pop(), s:pop(), s:size(), s.pushes)
print(config.limits.low, config.limits.high, config.names[2], config.enabled, config.ratio)
