-- Bubble sort of 4,000 numbers, passing over the array until nothing is swapped.
local data = {}
local x = 1
for i = 0, 3999 do
  x = (x * 75 + 74) & 32767
  data[i] = x
end
local swapped = true
while swapped do
  swapped = false
  for i = 0, 3998 do
    if data[i] > data[i + 1] then
      data[i], data[i + 1] = data[i + 1], data[i]
      swapped = true
    end
  end
end
local sum = 0
for i = 0, 3999 do sum = (sum * 7 + data[i]) & 1048575 end
print(sum)
