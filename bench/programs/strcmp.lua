local a, b, c, d = "apple", "apricot", "banana", "apple"
local lt, eq = 0, 0
for i = 0, 5000000 - 1 do
  if a < b then lt = lt + 1 end
  if a == d then eq = eq + 1 end
  if c < a then lt = lt + 2 end
  a, b, c, d = b, c, d, a
end
print(lt)
print(eq)
