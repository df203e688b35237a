-- Primes by trial division: every odd number below 600,000 divided by the odd numbers up to
-- its square root, with the remainder worked out as n - n // d * d.
local function isPrime(n)
  local d = 3
  while d * d <= n do
    if n - n // d * d == 0 then return false end
    d = d + 2
  end
  return true
end

local count = 1
for n = 3, 600000 - 1, 2 do
  if isPrime(n) then count = count + 1 end
end
print(count)
