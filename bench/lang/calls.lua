-- Calls with several arguments: a value clamped into a range and two values mixed by a weight,
-- five million times over.
local function clamp(v, lo, hi)
  if v < lo then return lo elseif v > hi then return hi else return v end
end

local function mix(a, b, w)
  return (a * w + b * (16 - w)) // 16
end

local s = 0
for i = 0, 5000000 - 1 do
  s = (s + clamp(mix(i & 1023, s & 1023, i & 15), 100, 900)) & 1048575
end
print(s)
