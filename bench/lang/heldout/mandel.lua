-- The Mandelbrot set in fixed point (4096 = 1): for each point of a 320 x 240 grid, the
-- iterations (at most 100) before it escapes; the total.
-- Division truncates toward zero, as the machine's does.
local function div(a, b)
  local q = a // b
  if q < 0 and q * b ~= a then q = q + 1 end
  return q
end

local total = 0
for py = 0, 239 do
  for px = 0, 319 do
    local cx = div(px * 12288, 320) - 8192
    local cy = div(py * 8192, 240) - 4096
    local x, y, n, x2, y2 = 0, 0, 0, 0, 0
    while n < 100 and x2 + y2 < 16384 do
      y = div(2 * x * y, 4096) + cy
      x = x2 - y2 + cx
      x2 = div(x * x, 4096)
      y2 = div(y * y, 4096)
      n = n + 1
    end
    total = total + n
  end
end
print(total)
