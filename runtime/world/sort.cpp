#include "runtime/world/sort.h"

#include <cstring>

#include "runtime/numeric/extended.h"
#include "runtime/world/x86_kernels.h"

namespace zelk {

namespace {

// One pass of the comb sort with the given gap: entries i and i + gap swap when the first has
// the smaller key, for i upwards. Branch-free; the vector kernel takes the front of the pass
// where the gap allows (its steps read nothing an earlier step of their group writes), this
// loop the rest.
bool CombPass(TSortEntry* e, int64_t count, int64_t gap) {
  int64_t i = 0;
  uint64_t swapped = 0;
#if defined(ZELK_X86_KERNELS)
  i = CombPassPairs(e, count, gap, swapped);
#endif
  for (; i + gap < count; ++i) {
    uint64_t a, b;
    std::memcpy(&a, e + i, 8);
    std::memcpy(&b, e + i + gap, 8);
    const uint64_t less = 0 - static_cast<uint64_t>(e[i].Key < e[i + gap].Key);
    const uint64_t flip = (a ^ b) & less;
    a ^= flip;
    b ^= flip;
    std::memcpy(e + i, &a, 8);
    std::memcpy(e + i + gap, &b, 8);
    swapped |= less;
  }
  return swapped != 0;
}

}  // namespace

// Once the gap is 1 it stays 1, and passes repeat until one swaps nothing: bubble sort, which
// never swaps equal keys, so it ends in the stable order of the entries as they are then. The
// stable insertion sort gives that same order in one pass over an almost sorted list.
void CombSort(std::span<TSortEntry> entries) {
  const int64_t count = static_cast<int64_t>(entries.size());
  TSortEntry* e = entries.data();
  int64_t gap = count;
  for (;;) {
    gap = static_cast<int64_t>(Extended(gap) / 1.3_ext);
    if (gap == 0) gap = 1;
    if (gap == 9 || gap == 10) gap = 11;
    if (gap == 1) break;
    CombPass(e, count, gap);
  }
  for (int64_t i = 1; i < count; ++i) {
    const TSortEntry t = e[i];
    int64_t j = i;
    for (; j > 0 && e[j - 1].Key < t.Key; --j) e[j] = e[j - 1];
    e[j] = t;
  }
}

}  // namespace zelk
