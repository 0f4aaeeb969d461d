local cos = math.cos
local s = 0.0
for i = 0, 5000000 - 1 do s = s + cos(i) end
print(math.floor(s * 1000.0 + 0.5))
