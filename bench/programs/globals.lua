s = 0
t = 0
n = 3000000
i = 0
while i < n do
  s = s + i
  t = t + 3
  i = i + 1
end
print(s)
print(t)
