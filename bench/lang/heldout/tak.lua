-- The Takeuchi function: a recursion on three arguments that keeps its results in locals.
local calls = 0

local function tak(x, y, z)
  calls = calls + 1
  if y < x then
    local a = tak(x - 1, y, z)
    local b = tak(y - 1, z, x)
    local c = tak(z - 1, x, y)
    return tak(a, b, c)
  else
    return z
  end
end

local r = tak(26, 18, 9)
print(r .. " " .. calls)
