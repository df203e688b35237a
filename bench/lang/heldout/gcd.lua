-- Greatest common divisors of every pair below 700, by Euclid's rule with remainders, and the
-- least common multiples made from them.
local function gcd(a, b)
  while b ~= 0 do
    local t = a - a // b * b
    a = b
    b = t
  end
  return a
end

local function lcm(a, b)
  return a // gcd(a, b) * b
end

local g, l = 0, 0
for a = 1, 699 do
  for b = 1, 699 do
    g = g + gcd(a, b)
    l = (l + lcm(a, b)) & 1048575
  end
end
print(g .. " " .. l)
