-- The 0/1 knapsack by dynamic programming: 60 items of made-up weights and values, a
-- capacity of 5,000, the best value kept in one array per capacity; 60 times over.
local best, weight, value = {}, {}, {}
for item = 0, 59 do
  weight[item] = 20 + ((item * 37) & 127)
  value[item] = 10 + ((item * 53) & 255)
end
local total = 0
for round = 0, 59 do
  for c = 0, 5000 do best[c] = 0 end
  for item = 0, 59 do
    local w = weight[item]
    local v = value[item] + round
    for c = 5000, w, -1 do
      local with = best[c - w] + v
      if with > best[c] then best[c] = with end
    end
  end
  total = total + best[5000]
end
print(total)
