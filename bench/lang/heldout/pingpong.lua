-- Two processes play ping-pong with a number 10,000 times; the other one works on it for a
-- while (a small hash of its digits) before it sends it back.
local function hash(v)
  local h = v
  for k = 0, 1999 do
    h = (h * 17 + k // 3) & 32767
  end
  return h + 1
end

local player = coroutine.create(function(v)
  while true do v = coroutine.yield(hash(v)) end
end)

local sum, value = 0, 5
for _ = 1, 10000 do
  local _, out = coroutine.resume(player, value)
  value = out
  sum = (sum + value) & 65535
end
print(sum)
