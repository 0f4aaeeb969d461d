local floor = math.floor
local s = 0
for i = 0, 6000000 - 1 do
  local f = i + 0.0
  local k = floor(f * 0.25 + 0.125 + 0.5)
  s = (s + k) & 16777215
end
print(s)
