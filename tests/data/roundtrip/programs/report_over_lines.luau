-- Builds a report from nested records.
local stock = {
    { sku = "A1", name = "bolt", qty = 120, price = 0.25, tags = { "metal", "small" } },
    { sku = "B7", name = "plank", qty = 8, price = 4.5, tags = { "wood" } },
    { sku = "C3", name = "glue", qty = 0, price = 2.75, tags = {} },
    { sku = "D9", name = "nail", qty = 900, price = 0.05, tags = { "metal" } },
}

local function value(item) return item.qty * item.price end
local function hasTag(item, tag)
    for _, t in ipairs(item.tags) do if t == tag then return true end end
    return false
end

local totals = { all = 0, metal = 0, empty = 0 }
for _, item in ipairs(stock) do
    local v = value(item)
    totals.all = totals.all + v
    if hasTag(item, "metal") then totals.metal = totals.metal + v end
    if item.qty == 0 then
        totals.empty = totals.empty + 1
    end
end

local lines = {}
for i, item in ipairs(stock) do
    lines[#lines + 1] = string.format(
        "%d %s %-6s %5d %8.2f",
        i,
        item.sku,
        item.name,
        item.qty,
        value(item)
    )
end

local summary = {
    count = #stock,
    total = string.format("%.2f", totals.all),
    metal = string.format("%.2f", totals.metal),
    empty = totals.empty,
}

print(table.concat(lines, "\n"))
print(summary.count, summary.total, summary.metal, summary.empty)
