-- Array sieve: the primes below 60,000, counted 100 times over.
local flags = {}
local count = 0
for round = 0, 99 do
  count = 0
  for i = 0, 59999 do
    flags[i] = 1
  end
  for i = 2, 59999 do
    if flags[i] ~= 0 then
      count = count + 1
      local k = i + i
      while k < 60000 do
        flags[k] = 0
        k = k + i
      end
    end
  end
end
print(count)
