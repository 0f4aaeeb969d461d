local s = 0
for i = 0, 40000000 - 1 do s = s + i end
print(s)
