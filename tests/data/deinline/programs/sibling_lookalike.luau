local function f(a) local t = a + 1 return t * a end local function g(x) x = x + 1 return x * x end print(f(2), g(3), f(math.random()), g(math.random()))
