-- Arithmetic in a loop: multiplication, division and bit operations on a counter.
local s = 0
for i = 1, 20000000 - 1 do
  local t = i * 7 // 3
  s = ((s + (t & 255)) | (i & 3)) & 1048575
end
print(s)
