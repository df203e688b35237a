// The depth sort: a frame's items in drawing order, largest key first (far polygons first,
// painter's algorithm).
#pragma once

#include <cstdint>
#include <span>

namespace zelk {

struct TSortEntry {
  int32_t Key;
  int32_t Item;
};

// Comb sort, largest key first; gap shrinks by 1.3, 0 becomes 1, 9 and 10 become 11.
void CombSort(std::span<TSortEntry> entries);

}  // namespace zelk
