/*
 * Implements the drawing shared by all depths: the constructor sets up a 640x480 surface in text
 * mode, and polygons are outlined in wireframe mode or filled otherwise. Filling walks the
 * polygon's edges row by row and hands each span to the depth class's Span.
 */
#include "runtime/display/scr_win95.h"

#include "runtime/display/chain_walk.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zelk {

cScrWin95::cScrWin95(TColourTable& colours, IGraphicWindow* window, int32_t bitsPerPixel,
                     std::shared_ptr<cGlyphSet> glyphs)
    : colours_(colours), window_(window), glyphs_(std::move(glyphs)) {
  height_ = kHeight;
  width_ = kWidth;
  mode_ = static_cast<int32_t>(DrawMode::Text);
  bitsPerPixel_ = bitsPerPixel;
  // Only 8 bits counts as palette mode; 16 and 32 set the flag to 1.
  trueColour_ = bitsPerPixel == 8 ? 0 : 1;
  if (!glyphs_) glyphs_ = std::make_shared<cGlyphSet>();
  colours_.ResetTable();
}

bool cScrWin95::SetMode(int32_t mode) {
  mode_ = mode;
  return true;
}

void cScrWin95::SetTextMode() { mode_ = static_cast<int32_t>(DrawMode::Text); }

void cScrWin95::DrawPolygon(const TPoint* points, int32_t count, uint32_t pixel) {
  if (points == nullptr || count <= 0) return;
  // Text mode (0) fills as well, not only Filled.
  if (mode_ != static_cast<int32_t>(DrawMode::Wireframe)) {
    FillPolygon(points, count, pixel);
    return;
  }
  for (int32_t i = 0; i + 1 < count; ++i) ClampedLine(points[i], points[i + 1], pixel);
  // Closing edge from the last corner back to the first; one corner draws a single-point line.
  ClampedLine(points[count - 1], points[0], pixel);
}

void cScrWin95::ClampedLine(TPoint p1, TPoint p2, uint32_t pixel) {
  // Clamping moves the ends, for example (-10, 5) becomes (0, 5), so the line's slope changes.
  auto clampX = [this](int32_t x) { return std::clamp(x, 0, width_ - 1); };
  auto clampY = [this](int32_t y) { return std::clamp(y, 0, height_ - 1); };
  Line(clampX(p1.x), clampY(p1.y), clampX(p2.x), clampY(p2.y), pixel);
}

void cScrWin95::FillPolygon(const TPoint* points, int32_t count, uint32_t pixel) {
  using namespace polygon_fill;
  if (points == nullptr || count <= 0 || HasFarCorner(points, count)) return;
  ChainWalk(points, count).Run(height_, [&](int64_t y, int64_t sL, int64_t sR) {
    // A span with a negative row or either end outside columns 0 .. width_-1 is dropped whole, not
    // cut.
    if (y >= 0 && sL >= 0 && sR >= 0 && sL < width_ && sR < width_)
      Span(static_cast<int32_t>(sL), static_cast<int32_t>(sR), static_cast<int32_t>(y), pixel);
  });
}

}  // namespace zelk
