local s
for r = 0, 30000 - 1 do
  s = "["
  for i = 0, 50 - 1 do s = s .. (r + i) .. "," end
  s = s .. "]"
end
print(s)
