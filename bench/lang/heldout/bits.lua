-- Bits: for every number below 1,500,000, the bits set (halving it) and a running
-- exclusive or written with | and &.
local parity, ones = 0, 0

local function count(v)
  local c = 0
  while v ~= 0 do
    c = c + (v & 1)
    v = v // 2
  end
  return c
end

for i = 0, 1500000 - 1 do
  ones = ones + count(i)
  parity = (parity | i) & ~(parity & i)
end
print(ones .. " " .. parity)
