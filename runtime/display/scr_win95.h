// cScrWin95: what every pixel depth shares: the bookkeeping of the bitmap, the drawing mode,
// the choice between filled and outlined polygons, the scan-line polygon filler, and the
// glyphs of the text grid. The depth classes (depth_surfaces.h) supply the pixel operations.
//
// The pixel operations work on the surface's own bitmap with its own Width and Height, so no
// caller can name memory outside it; Fill and Line check their ranges as well.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/display/colour_table.h"
#include "runtime/display/glyphs.h"
#include "runtime/display/screen.h"

namespace zelk {

enum class DrawMode : int32_t { Text = 0, Filled = 1, Wireframe = 2 };

class cScrWin95 : public cScreen {
 public:
  bool SetMode(int32_t mode) override;
  void SetTextMode() override;
  int32_t ZeroQuery() override { return 0; }
  bool TrueQuery() override { return true; }
  void DrawPolygon(const TPoint* points, int32_t count, uint32_t pixel) override;

  // Slots 11-15.
  // Pixels offset .. offset+count-1, row by row from the top-left one; the part of the range
  // outside the bitmap is left out.
  virtual void Fill(int32_t offset, int32_t count, uint32_t pixel) = 0;
  // Pixels x0 .. x1 of row y (the ends in either order), drawn only when the run lies wholly
  // inside the bitmap and is longer than one pixel; otherwise nothing.
  virtual void Span(int32_t x0, int32_t x1, int32_t y, uint32_t pixel) = 0;
  // Bresenham line, both ends included. The ends must lie inside the bitmap (callers clamp);
  // a line with an end outside draws nothing.
  virtual void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) = 0;
  // Line with each end clamped into the bitmap (so the slope changes rather than being cut).
  virtual void ClampedLine(TPoint p1, TPoint p2, uint32_t pixel);
  virtual void FillPolygon(const TPoint* points, int32_t count, uint32_t pixel);

  // The pixel value that palette index (index & 0xff) has on this surface.
  virtual uint32_t PixelOfIndex(int32_t index) const = 0;

  cGlyphSet& Glyphs() { return *glyphs_; }

 protected:
  // Loads the colour table's initial contents. glyphs may be null: the surface then makes
  // its own set, rasterised on the first DrawText that needs it.
  cScrWin95(TColourTable& colours, IGraphicWindow* window, int32_t bitsPerPixel,
            std::shared_ptr<cGlyphSet> glyphs);

  TColourTable& colours_;
  IGraphicWindow* window_;
  std::shared_ptr<cGlyphSet> glyphs_;
};

}  // namespace zelk
