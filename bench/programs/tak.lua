local function tak(x, y, z)
  if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) end
  return z
end
local s = 0
for i = 0, 5 - 1 do s = s + tak(24, 16, 8) end
print(s)
