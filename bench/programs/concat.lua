local s
for i = 0, 20000 - 1 do
  s = ""
  for j = 0, 100 - 1 do s = s .. "abc" end
end
print(s)
