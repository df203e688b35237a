-- The towers of Hanoi with 21 discs, moved recursively; every move is counted and mixed into
-- a check number.
local moves, check = 0, 0

local function move(n, from, to, via)
  if n > 0 then
    move(n - 1, from, via, to)
    moves = moves + 1
    check = (check * 3 + from * 4 + to) & 65535
    move(n - 1, via, to, from)
  end
end

move(21, 1, 3, 2)
print(moves .. " " .. check)
