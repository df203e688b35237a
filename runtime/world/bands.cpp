#include "runtime/world/bands.h"

#include <array>

namespace zelk {

namespace {

// The drawn items of the sorted list, each appended to the list of every one of kBands row
// bands that its rows can reach (the filler's own test: from the least row to the greatest
// plus the corner count); n[k] is band k's length. Branch-free, the lengths in registers, and
// the draw records, which the sorted walk reads in no useful order, fetched well ahead.
template <int32_t kBands, typename Record>
void SplitIntoBands(const TSortEntry* order, const Record* draws, int32_t count, const int32_t* top,
                    const int32_t* bottom, TPolygonRef* const* list, int32_t* n) {
  constexpr int32_t kAhead = 16;
  std::array<int32_t, kBands> lo, hi, length{};
  std::array<TPolygonRef*, kBands> out;
  for (int32_t k = 0; k < kBands; ++k) {
    lo[k] = top[k];
    hi[k] = bottom[k];
    out[k] = list[k];
  }
  for (int32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(draws + order[i + kAhead].Item);
    const Record& d = draws[order[i].Item];
    if (d.Count <= 0) continue;
    const TPolygonRef ref{d.First, d.Count, d.Pixel};
    const int64_t last = int64_t{d.Bottom} + d.Count;
    for (int32_t k = 0; k < kBands; ++k) {
      out[k][length[k]] = ref;  // kept only when the polygon reaches the band
      length[k] += d.Top < hi[k] && last >= lo[k] ? 1 : 0;
    }
  }
  for (int32_t k = 0; k < kBands; ++k) n[k] = length[k];
}

}  // namespace

void TFillBands::DrawWhole(cScreen& screen, const TPoint* points, const TSortEntry* order, const TDrawRecord* draws,
                           int32_t count) {
  batch_.clear();
  for (int32_t i = 0; i < count; ++i) {
    const TDrawRecord& d = draws[static_cast<size_t>(order[static_cast<size_t>(i)].Item)];
    if (d.Count > 0) batch_.push_back({d.First, d.Count, d.Pixel});
  }
  screen.DrawPolygons(points, batch_.data(), static_cast<int32_t>(batch_.size()), INT32_MIN, INT32_MAX);
}

// The walk of the sorted order reads the draw records at random, so it is made once here
// rather than by every band.
void TFillBands::Split(int32_t bands, int32_t height, const TSortEntry* order, const TDrawRecord* draws,
                       int32_t count) {
  int32_t top[kMaxBands], bottom[kMaxBands], n[kMaxBands] = {};
  TPolygonRef* list[kMaxBands];
  for (int32_t k = 0; k < bands; ++k) {
    top[k] = k == 0 ? INT32_MIN : static_cast<int32_t>(static_cast<int64_t>(height) * k / bands);
    bottom[k] = k == bands - 1 ? INT32_MAX : static_cast<int32_t>(static_cast<int64_t>(height) * (k + 1) / bands);
    std::vector<TPolygonRef>& band = bands_[k].list;
    if (band.size() < static_cast<size_t>(count)) band.resize(static_cast<size_t>(count));
    list[k] = band.data();
  }
  switch (bands) {
    case 2: SplitIntoBands<2>(order, draws, count, top, bottom, list, n); break;
    case 3: SplitIntoBands<3>(order, draws, count, top, bottom, list, n); break;
    case 4: SplitIntoBands<4>(order, draws, count, top, bottom, list, n); break;
    case 5: SplitIntoBands<5>(order, draws, count, top, bottom, list, n); break;
    case 6: SplitIntoBands<6>(order, draws, count, top, bottom, list, n); break;
    case 7: SplitIntoBands<7>(order, draws, count, top, bottom, list, n); break;
    default: SplitIntoBands<8>(order, draws, count, top, bottom, list, n); break;
  }
  static_assert(kMaxBands == 8, "one case per band count");
  for (int32_t k = 0; k < bands; ++k) {
    bands_[k].top = top[k];
    bands_[k].bottom = bottom[k];
    bands_[k].count = n[k];
  }
}

void TFillBands::DrawBand(cScreen& screen, const TPoint* points, int32_t k) const {
  const TBand& band = bands_[k];
  screen.DrawPolygons(points, band.list.data(), band.count, band.top, band.bottom);
}

}  // namespace zelk
