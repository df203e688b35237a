-- The Collatz sequence: for every start below 100,000, the steps down to 1; the longest wins.
local function steps(n)
  local count = 0
  while n ~= 1 do
    if n - n // 2 * 2 == 0 then n = n // 2 else n = 3 * n + 1 end
    count = count + 1
  end
  return count
end

local best, at = 0, 0
for start = 1, 100000 - 1 do
  local s = steps(start)
  if s > best then
    best = s
    at = start
  end
end
print(at * 1000 + best)
