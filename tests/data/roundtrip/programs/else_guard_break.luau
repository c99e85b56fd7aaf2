-- An else that starts with `if b then break end` and goes on: the statement
-- after the guard stays inside the else branch.
function f(a, b, c)
    for _ = 1, 2 do
        if a then
            print("a")
        else
            if b then break end
            if c then print("c") end
        end
    end
end
f(true, false, true)
