// cScreen: the drawing interface of the 640x480 off-screen bitmap. The concrete surfaces
// (cScrWin08, cScrWin16, cScrWin32, derived from cScrWin95) store pixels as palette indices,
// 5-5-5 values or 0x00RRGGBB. Present hands the finished frame to the graphic window and
// clears the bitmap to the background colour.
#pragma once

#include <cstdint>

#include "runtime/display/colour_table.h"

namespace zelk {

struct TPoint {
  int32_t x = 0, y = 0;
};

// One polygon of a batch: Count corners from points[First], drawn with Pixel.
struct TPolygonRef {
  int32_t First = 0;
  int32_t Count = 0;
  uint32_t Pixel = 0;
};

class cScreen {
 public:
  static constexpr int32_t kWidth = 640;
  static constexpr int32_t kHeight = 480;
  static constexpr int32_t kTextColumns = 80;
  static constexpr int32_t kTextRows = 25;
  static constexpr int32_t kTextCells = kTextColumns * kTextRows;

  virtual ~cScreen() = default;

  // Virtual operations in slot order.
  virtual void RebuildPalette(int32_t flag) = 0;  // 8-bit: palette from the colour table
  virtual void ApplyPalette() = 0;
  virtual bool SetMode(int32_t mode) = 0;  // 0 text, 1 filled, 2 wireframe
  virtual void SetTextMode() = 0;
  virtual int32_t ZeroQuery() = 0;
  virtual void Present() = 0;  // Mode > 0: show the bitmap, then Clear
  virtual void Clear() = 0;
  virtual void DrawLine(TPoint p1, TPoint p2, int32_t colourIndex) = 0;  // palette index, kept inside the bitmap
  virtual bool TrueQuery() = 0;
  virtual void DrawPolygon(const TPoint* points, int32_t count, uint32_t pixel) = 0;
  // The 80x25 grid: text holds kTextCells bytes.
  virtual void DrawText(int32_t yOffset, const char* text, int32_t colourIndex) = 0;

  // The pixel value of colour table entry k on this surface (palette index k + 10 on 8 bits).
  virtual uint32_t PixelOfEntry(int32_t entry) const = 0;
  // The colour shown for a pixel value (8 bits: through the current palette).
  virtual TRgb ColourOfPixel(uint32_t pixel) const = 0;
  // The pixel value stored at (x, y).
  virtual uint32_t PixelAt(int32_t x, int32_t y) const = 0;
  // The current 256-entry palette (8 bits); black entries on 16 and 32 bits.
  virtual TRgb PaletteEntry(int32_t index) const = 0;
  // The first pixel of the bitmap (rows top first, Width pixels of BitsPerPixel bits each,
  // no gaps), for hosts that copy whole frames; null when the surface keeps no bitmap.
  virtual const uint8_t* Bits() const { return nullptr; }

  // Draws list[0 .. n-1] in order, each as DrawPolygon(points + First, Count, Pixel) would,
  // but only the rows yFirst .. yEnd-1 when DrawsRowBands(): disjoint row bands of one batch
  // can then be drawn at the same time on different threads. A surface that cannot restrict
  // rows draws the whole batch for a band with yFirst <= 0 and nothing for the others.
  virtual void DrawPolygons(const TPoint* points, const TPolygonRef* list, int32_t n, int32_t yFirst, int32_t yEnd) {
    if (yFirst > 0) return;
    for (int32_t i = 0; i < n; ++i) DrawPolygon(points + list[i].First, list[i].Count, list[i].Pixel);
  }
  virtual bool DrawsRowBands() const { return false; }

  int32_t Height() const { return height_; }
  int32_t Width() const { return width_; }
  int32_t Mode() const { return mode_; }
  int32_t TrueColour() const { return trueColour_; }
  int32_t BitsPerPixel() const { return bitsPerPixel_; }

 protected:
  int32_t height_ = kHeight;
  int32_t width_ = kWidth;
  int32_t mode_ = 0;
  int32_t trueColour_ = 0;
  int32_t bitsPerPixel_ = 32;
};

// The graphic window: shown by GRAPHM, hidden by TEXTM; Present receives each finished frame.
// A host implements it; a surface presents to it.
class IGraphicWindow {
 public:
  virtual ~IGraphicWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void Present(const cScreen& screen) = 0;
};

}  // namespace zelk
