-- An else that starts with the guard clause `if b then return end` and goes
-- on: the statement after the guard stays inside the else branch.
function f(a, b, c)
    if a then
        print("a")
    else
        if b then return end
        if c then print("c") end
    end
end
f(true, false, true)
