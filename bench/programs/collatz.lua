local steps = 0
for n = 2, 100000 - 1 do
  local m = n
  while m > 1 do
    if m & 1 == 0 then m = m // 2 else m = 3 * m + 1 end
    steps = steps + 1
  end
end
print(steps)
