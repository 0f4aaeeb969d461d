local s = 0
for i = 0, 500 - 1 do
  for j = 0, 200 - 1 do
    for k = 0, 250 - 1 do
      s = s + k - j
    end
  end
end
print(s)
