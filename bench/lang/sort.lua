-- Arrays: 3,000 numbers from a random generator sorted by insertion, ten times over; the
-- sum of every hundredth element shows the order.
local a = {}
local seed, check = 7, 0
for round = 0, 9 do
  for i = 0, 2999 do
    seed = (seed * 1103 + 12345) & 65535
    a[i] = seed
  end
  for i = 1, 2999 do
    local v = a[i]
    local j = i - 1
    while j >= 0 do
      if a[j] <= v then break end
      a[j + 1] = a[j]
      j = j - 1
    end
    a[j + 1] = v
  end
  for i = 0, 2999, 100 do check = check + a[i] end
end
print(check)
