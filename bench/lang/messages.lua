-- Processes exchanging messages: a value goes round a ring of three worker coroutines and the
-- main loop 4,000 times; each worker mixes it into a number with a loop of arithmetic and
-- passes that on.
local function work(v)
  local s = v
  for i = 0, 2999 do
    s = (s * 31 + i) & 65535
  end
  return s + 1
end

local function worker()
  local v = coroutine.yield()
  while true do v = coroutine.yield(work(v)) end
end

local ring = {}
for k = 1, 3 do
  local co = coroutine.create(worker)
  coroutine.resume(co)
  ring[k] = co
end
local total, value = 0, 1
for _ = 1, 4000 do
  for k = 1, 3 do
    local _, out = coroutine.resume(ring[k], value)
    value = out
  end
  total = (total + value) & 1048575
end
print(total)
