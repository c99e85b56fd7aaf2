-- Lookup tables written over several lines, used by small helpers.
local primes = {
    2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71,
    73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173,
    179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257, 263, 269, 271, 277, 281,
    283, 293, 307, 311, 313, 317, 331, 337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409,
}

local palette = {
    red = { r = 255, g = 0, b = 0 },
    green = { r = 0, g = 255, b = 0 },
    blue = { r = 0, g = 0, b = 255 },
    grey = { r = 128, g = 128, b = 128 },
}

local words = {
    "alpha", "beta", "gamma", "delta",
    "epsilon", "zeta", "eta", "theta",
    "iota", "kappa", "lambda", "mu",
}

local function sumPrimes(n)
    local s = 0
    for i = 1, n do
        s = s + primes[i]
    end
    return s
end

local function describe(name)
    local c = palette[name]
    return string.format("%s(%d,%d,%d)", name, c.r, c.g, c.b)
end

local mixed = {
    1, 2, 3,
    name = "mixed",
    [10] = "ten",
    nested = {
        depth = 2,
        items = { "a", "b", "c" },
    },
    4, 5,
}

print(#primes, sumPrimes(10), sumPrimes(80))
print(describe("red"), describe("grey"))
print(table.concat(words, ","))
print(mixed.name, mixed[10], mixed.nested.depth, #mixed.nested.items, #mixed, mixed[5])

local weights = 0
for _, entry in {
    { name = "a", weight = 3 },
    { name = "b", weight = 4 },
    { name = "c", weight = 5 },
} do
    weights = weights + entry.weight
end
print(weights)
