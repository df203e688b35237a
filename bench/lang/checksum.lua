-- Every operator of the language in a loop: a checksum of the numbers below eight million,
-- mixed with constants, with variables and with bracketed parts.
local a, b, c = 1, 7, 0
for i = 1, 8000000 - 1 do
  a = (a * 3 + i) & 65535
  b = (b + a // 5 - i // 7) & 65535 | 1
  c = (c + (a & b) - (a | 3) + b * 2) & 1048575
end
print(a .. " " .. b .. " " .. c)
