-- Closures capturing by value inside loops that leave no back jump: -O1
-- folds `until true`, -O2 unrolls the one-pass numeric loop.
repeat
	local x = math.random(1, 1)
	local f = function()
		return x
	end
	print(f())
until true
for i = 1, 1 do
	local y = math.random(1, 1)
	local g = function()
		return y
	end
	print(g())
end
