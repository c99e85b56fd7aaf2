-- A LocalScript: counts down, skipping multiples of three, then waits.
local left = 10
while left > 0 do
  left = left - 1
  if left % 3 == 0 then
    continue
  end
  print("tick", left)
end
task.wait(0.5)
print(left == 0 and "done" or "stopped")
