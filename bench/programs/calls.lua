local function mix3(a, b, c)
  return (a + b * 2 - c) & 1048575
end

local function mix4(a, b, c, d)
  return (a - b + c * 3 + d) & 1048575
end

local s = 1
for i = 0, 3000000 - 1 do
  s = mix3(s, i, 5)
  s = mix4(s, i, 7, 11)
end
print(s)
