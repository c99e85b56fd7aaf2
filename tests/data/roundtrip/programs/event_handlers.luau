-- A small event system with handlers registered as inline closures.
local Signal = {}
Signal.__index = Signal

function Signal.new(name)
    return setmetatable({ name = name, handlers = {}, fired = 0 }, Signal)
end

function Signal:connect(fn)
    table.insert(self.handlers, fn)
    return #self.handlers
end

function Signal:fire(...)
    self.fired = self.fired + 1
    for i, handler in ipairs(self.handlers) do
        handler(i, ...)
    end
end

local log = {}
local changed = Signal.new("changed")
changed:connect(function(i, key, value)
    log[#log + 1] = string.format("%d:%s=%s", i, key, tostring(value))
end)
changed:connect(function(i, key)
    if key == "stop" then
        log[#log + 1] = "stopped by " .. i
    end
end)

changed:fire("speed", 10)
changed:fire(
    "stop",
    true
)
changed:fire("name", "runner")

local sorted = { 5, 3, 9, 1, 7 }
table.sort(sorted, function(a, b)
    return a > b
end)

print(changed.fired, #log)
print(table.concat(log, " | "))
print(table.concat(sorted, ","))
print(string.format(
    "%s fired %d times with %d handlers",
    changed.name,
    changed.fired,
    #changed.handlers
))
