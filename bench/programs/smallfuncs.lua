local function inc(x) return x + 1 end
local function dec(x) return x - 1 end
local function twice(x) return x + x end
local function low(x) return x & 65535 end
local function pick(a, b) return a | b end
local function step(x, i) return low(twice(inc(x)) + dec(i)) end
local function mix(x, i) return pick(step(x, i), low(i)) end

local s = 0
for i = 0, 2000000 - 1 do s = mix(s, i) end
print(s)
