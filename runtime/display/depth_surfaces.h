// The three concrete surfaces over a plain 640x480 pixel buffer:
//   cScrWin08  palette indices (1 byte); 256-entry palette, 10 .. 245 from the colour table
//   cScrWin16  5-5-5 values (2 bytes): red in bits 14-10, green 9-5, blue 4-0
//   cScrWin32  0x00RRGGBB (4 bytes)
// cScrWinPixels holds what only depends on the pixel size: the buffer and the primitives.
// A new bitmap holds pixel value 0 everywhere (black at every depth) until the first Clear;
// Present clears it to the background after each frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/zeroed_buffer.h"
#include "runtime/display/pixel_format.h"
#include "runtime/display/scr_win95.h"
#include "runtime/display/system_palette.h"

namespace zelk {

template <typename Pixel>
class cScrWinPixels : public cScrWin95 {
 public:
  void Present() override;
  void Clear() override;
  void DrawLine(TPoint p1, TPoint p2, int32_t colourIndex) override;
  void DrawText(int32_t yOffset, const char* text, int32_t colourIndex) override;
  uint32_t PixelAt(int32_t x, int32_t y) const override;
  const uint8_t* Bits() const override { return reinterpret_cast<const uint8_t*>(pixels_.data()); }

  void Fill(int32_t offset, int32_t count, uint32_t pixel) override;
  void Span(int32_t x0, int32_t x1, int32_t y, uint32_t pixel) override;
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  // Filled mode: the scan-line filler with direct pixel stores, row bands honoured.
  void DrawPolygons(const TPoint* points, const TPolygonRef* list, int32_t n, int32_t yFirst, int32_t yEnd) override;
  bool DrawsRowBands() const override { return mode_ != static_cast<int32_t>(DrawMode::Wireframe); }

 protected:
  cScrWinPixels(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs);

 private:
  void DrawGlyph(const cGlyphSet::Mask& mask, int32_t x, int64_t y, Pixel pixel);
  // The box of what a batch of polygons may have written: x left .. right-1, rows top .. end-1.
  struct TReach {
    int32_t left = INT32_MAX, right = INT32_MIN, top = INT32_MAX, end = INT32_MIN;
  };
  void FillRows(const TPoint* points, int32_t count, Pixel pixel, int32_t top, int32_t bottom, TReach& reach);
  [[gnu::noinline]] void WalkRows(const TPoint* points, int32_t count, Pixel pixel, int32_t top, int32_t bottom,
                                  bool inside);

  // Pixels left .. right-1 of rows top .. end-1 were written (row bands of one frame may call
  // this at the same time).
  void Touch(int64_t top, int64_t end, int64_t left = 0, int64_t right = kWidth);
  void FillRange(int32_t offset, int32_t count, uint32_t pixel);

  ZeroedBuffer<Pixel> pixels_;  // black until drawn; untouched pages cost nothing
  // Every pixel outside rows dirtyTop_ .. dirtyEnd_-1 and columns dirtyLeft_ .. dirtyRight_-1
  // holds cleanPixel_ (once cleanKnown_), so Clear fills only that box: a frame that draws
  // nothing clears nothing.
  std::atomic<int32_t> dirtyTop_{0}, dirtyEnd_{kHeight}, dirtyLeft_{0}, dirtyRight_{kWidth};
  uint32_t cleanPixel_ = 0;
  bool cleanKnown_ = false;
};

extern template class cScrWinPixels<uint8_t>;
extern template class cScrWinPixels<uint16_t>;
extern template class cScrWinPixels<uint32_t>;

class cScrWin08 final : public cScrWinPixels<uint8_t> {
 public:
  cScrWin08(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs = nullptr);

  void RebuildPalette(int32_t flag) override;
  void ApplyPalette() override {}  // the palette is always the one shown
  uint32_t PixelOfEntry(int32_t entry) const override;
  uint32_t PixelOfIndex(int32_t index) const override { return static_cast<uint32_t>(index & 0xff); }
  TRgb ColourOfPixel(uint32_t pixel) const override { return palette_[pixel & 0xff]; }
  TRgb PaletteEntry(int32_t index) const override { return palette_[static_cast<size_t>(index & 0xff)]; }

 private:
  std::array<TRgb, kPaletteSize> palette_{};
};

class cScrWin16 final : public cScrWinPixels<uint16_t> {
 public:
  cScrWin16(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs = nullptr);

  static uint32_t PixelOfColour(TRgb c) { return PackPixel(PixelFormat::k555, c.r, c.g, c.b); }

  void RebuildPalette(int32_t) override {}
  void ApplyPalette() override {}
  uint32_t PixelOfEntry(int32_t entry) const override { return PixelOfColour(colours_.Entry(entry)); }
  uint32_t PixelOfIndex(int32_t index) const override { return PixelOfColour(PaletteColour(index, colours_)); }
  // Each 5-bit channel v becomes (v << 3) | (v >> 2), so 0 -> 0 and 31 -> 255.
  TRgb ColourOfPixel(uint32_t pixel) const override;
  TRgb PaletteEntry(int32_t) const override { return {}; }
};

class cScrWin32 final : public cScrWinPixels<uint32_t> {
 public:
  cScrWin32(TColourTable& colours, IGraphicWindow* window, std::shared_ptr<cGlyphSet> glyphs = nullptr);

  static uint32_t PixelOfColour(TRgb c) { return PackPixel(PixelFormat::k888, c.r, c.g, c.b); }

  void RebuildPalette(int32_t) override {}
  void ApplyPalette() override {}
  uint32_t PixelOfEntry(int32_t entry) const override { return PixelOfColour(colours_.Entry(entry)); }
  uint32_t PixelOfIndex(int32_t index) const override { return PixelOfColour(PaletteColour(index, colours_)); }
  TRgb ColourOfPixel(uint32_t pixel) const override;
  TRgb PaletteEntry(int32_t) const override { return {}; }
};

}  // namespace zelk
