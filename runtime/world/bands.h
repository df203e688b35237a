// The hand-off of a sorted frame to the screen's filler (cScreen::DrawPolygons): the drawn
// items in painter's order as one batch, or split into horizontal row bands of the bitmap that
// threads fill at the same time, each band the polygons that reach it in drawing order. A
// band fills only its own rows, so the bitmap is the same for any number of bands.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/display/screen.h"
#include "runtime/world/frame_list.h"
#include "runtime/world/frame_workers.h"
#include "runtime/world/sort.h"

namespace zelk {

class TFillBands {
 public:
  static constexpr int32_t kMaxBands = TFrameWorkers::kMaxThreads;

  // Fills the drawn items of order[0 .. count-1] (draw records with a count above 0) in that
  // order, every row, as one batch.
  void DrawWhole(cScreen& screen, const TPoint* points, const TSortEntry* order, const TDrawRecord* draws,
                 int32_t count);
  // Makes the lists of `bands` (2 .. kMaxBands) equal row bands of a bitmap `height` rows high
  // (the first and the last open towards the outside) from the drawn items of order[0 ..
  // count-1]: every polygon whose rows can reach a band goes on that band's list.
  void Split(int32_t bands, int32_t height, const TSortEntry* order, const TDrawRecord* draws, int32_t count);
  // Fills band k of the last Split: its polygons, in drawing order, on its rows only.
  void DrawBand(cScreen& screen, const TPoint* points, int32_t k) const;

 private:
  // Each band on its own cache lines, as its thread reads it while the others fill theirs.
  struct alignas(64) TBand {
    std::vector<TPolygonRef> list;
    int32_t top = 0, bottom = 0;  // rows top .. bottom-1
    int32_t count = 0;            // polygons on the list
  };
  TBand bands_[kMaxBands];
  std::vector<TPolygonRef> batch_;  // DrawWhole's
};

}  // namespace zelk
