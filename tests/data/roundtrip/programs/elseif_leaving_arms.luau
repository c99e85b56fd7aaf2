-- An elseif arm that leaves (return, break) followed by more arms keeps
-- the later arms in the chain, in a function and in a loop.
local function f(k)
    if k == 1 then
        print("one")
    elseif k == 2 then
        return
    elseif k > 0 then
        print("other", k)
    end
end
f(1)
f(2)
f(3)

for k = 1, 3 do
    local stop = k == 3
    if k > 1 then
        print("more", k)
    elseif stop then
        break
    elseif k ~= 3 then
        print("other", k)
    end
end
