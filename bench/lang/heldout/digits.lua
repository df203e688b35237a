-- Sum of the decimal digits of every number below two million.
local total = 0
local n = 1
while n < 2000000 do
  local m = n
  while m > 0 do
    total = total + (m - m // 10 * 10)
    m = m // 10
  end
  n = n + 1
end
print(total)
