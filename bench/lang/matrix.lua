-- Nested loops over arrays: two 40 x 40 matrices, kept row after row in one array each,
-- multiplied 300 times; the trace of the product.
local N = 40
local a, b, c = {}, {}, {}
for i = 0, N * N - 1 do
  a[i] = (i * 7) & 15
  b[i] = (i * 13 + 5) & 15
end
local trace = 0
for round = 0, 299 do
  for i = 0, N - 1 do
    for j = 0, N - 1 do
      local sum = 0
      for k = 0, N - 1 do
        sum = sum + a[i * N + k] * b[k * N + j]
      end
      c[i * N + j] = sum
    end
  end
  for i = 0, N - 1 do trace = trace + c[i * N + i] end
  a[round] = a[round] + 1
end
print(trace)
