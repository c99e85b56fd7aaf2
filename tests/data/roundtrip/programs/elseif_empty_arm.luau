-- An empty elseif arm in a loop body, followed by another arm: the arm after
-- it stays in the chain.
local function check(s) print("check", s) return false end
for _, k in {"a", "b"} do
    if k == "a" then
        print("a")
    elseif k == "b" then
    elseif check(k) then
    end
end
