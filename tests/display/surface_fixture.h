// Small helpers shared by the display tests: surfaces of each depth and the pixels drawn in
// one pixel value.
#pragma once

#include <memory>
#include <set>
#include <utility>

#include "runtime/display/depth_surfaces.h"
#include "runtime/display/surfaces.h"

namespace zelk::test {

using PixelSet = std::set<std::pair<int, int>>;  // (x, y)

// A surface with its own colour table.
struct Surface {
  explicit Surface(int depth, IGraphicWindow* window = nullptr, std::shared_ptr<cGlyphSet> glyphs = nullptr)
      : screen(CreateSurface(depth, colours, window, std::move(glyphs))) {}
  cScrWin95& operator*() { return static_cast<cScrWin95&>(*screen); }
  cScrWin95* operator->() { return static_cast<cScrWin95*>(screen.get()); }

  TColourTable colours;
  std::unique_ptr<cScreen> screen;
};

inline PixelSet PixelsOf(const cScreen& s, uint32_t pixel) {
  PixelSet found;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.PixelAt(x, y) == pixel) found.insert({x, y});
  return found;
}

// Every pixel of row y from x0 to x1.
inline void AddRun(PixelSet& set, int x0, int x1, int y) {
  for (int x = x0; x <= x1; ++x) set.insert({x, y});
}

inline constexpr int kDepths[] = {8, 16, 32};

}  // namespace zelk::test
