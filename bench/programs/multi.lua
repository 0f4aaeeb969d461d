local a, b, c, d = 0, 0, 7, 0
for i = 0, 10000000 - 1 do
  a = (a + i) & 65535
  b = (b - 3) & 4095
  c = c + a - b
  c = c & 1048575
  d = d + c
  d = d & 16777215
end
print(a)
print(b)
print(c)
print(d)
