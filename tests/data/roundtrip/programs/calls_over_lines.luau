-- Calls whose arguments are spread over several lines.
local function join(sep, ...)
    local parts = { ... }
    return table.concat(parts, sep)
end

local function clamp(v, lo, hi)
    if v < lo then return lo end
    if v > hi then return hi end
    return v
end

print(
    join(
        ", ",
        "one",
        "two",
        "three"
    )
)

local total = clamp(
    42,
    0,
    10
) + clamp(
    -5,
    0,
    10
)
print(total)

local record = {
    id = 7,
    tags = { "x", "y" },
    score = clamp(
        99,
        0,
        50
    ),
}
print(record.id, #record.tags, record.score)

print(string.format(
    "%d-%s-%d",
    record.id,
    join("/", "a", "b"),
    total
))
