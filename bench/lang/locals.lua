-- Recursion with locals: a binary tree of depth 22 walked recursively; every call keeps its
-- own value and the results of its two subtrees in locals.
local function walk(depth, seed)
  local here = (seed * 5 + 3) & 1023
  if depth == 0 then
    return here & 7
  else
    local left = walk(depth - 1, here)
    local right = walk(depth - 1, here + depth)
    return left + right + (here & 1)
  end
end

print(walk(22, 1))
