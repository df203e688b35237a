// A cScreen that records the polygons handed to it instead of filling pixels.
#pragma once

#include <vector>

#include "runtime/display/colour_table.h"
#include "runtime/display/screen.h"

namespace zelk::testing {

// RecordingScreen stands in for a screen: it keeps each polygon's corners and pixel value in
// `drawn` and ignores lines, text, palettes and presenting. Its pixel values depend on the bits
// per pixel: at 8 bits a fixed offset from the colour entry, at 16 bits the table colour packed
// 5-5-5, otherwise 8 bits per channel. Other queries answer fixed values.
struct DrawnPolygon {
  std::vector<TPoint> points;
  uint32_t pixel = 0;
};

class RecordingScreen : public cScreen {
 public:
  RecordingScreen(int32_t bitsPerPixel, const TColourTable& colours) : colours_(colours) {
    bitsPerPixel_ = bitsPerPixel;
    // Only an 8-bit screen counts as not true colour.
    trueColour_ = bitsPerPixel == 8 ? 0 : 1;
    mode_ = 1;
  }

  void RebuildPalette(int32_t) override {}
  void ApplyPalette() override {}
  bool SetMode(int32_t mode) override {
    mode_ = mode;
    return true;
  }
  void SetTextMode() override { mode_ = 0; }
  int32_t ZeroQuery() override { return 0; }
  void Present() override {}
  void Clear() override {}
  void DrawLine(TPoint, TPoint, int32_t) override {}
  bool TrueQuery() override { return true; }
  void DrawPolygon(const TPoint* points, int32_t count, uint32_t pixel) override {
    // The record owns a copy of the count corners, so it does not depend on the caller's array.
    drawn.push_back({std::vector<TPoint>(points, points + count), pixel});
  }
  void DrawText(int32_t, const char*, int32_t) override {}
  uint32_t PixelOfEntry(int32_t entry) const override {
    // Entry 0 gives pixel 10, entry 5 gives 15.
    if (bitsPerPixel_ == 8) return static_cast<uint32_t>(entry + 10);
    TRgb c = colours_.Entry(entry);
    // Each channel keeps its top 5 bits: red 255, green 0, blue 8 gives 31*1024 + 0 + 1 = 31745.
    if (bitsPerPixel_ == 16) return (c.r / 8u) * 1024 + (c.g / 8u) * 32 + c.b / 8u;
    return c.r * 65536u + c.g * 256u + c.b;
  }
  TRgb ColourOfPixel(uint32_t) const override { return {}; }
  uint32_t PixelAt(int32_t, int32_t) const override { return 0; }
  TRgb PaletteEntry(int32_t) const override { return {}; }

  std::vector<DrawnPolygon> drawn;

 private:
  // Held by reference, so the colour table must outlive the screen.
  const TColourTable& colours_;
};

}  // namespace zelk::testing
