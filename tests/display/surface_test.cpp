// Pixel values, palettes, Present and the graphic lines and text of the surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

#include "runtime/display/system_palette.h"
#include "surface_fixture.h"

namespace zelk::test {
namespace {

// As an 8-bit pixel this table entry is kWhiteEntry + 10, because palette indices 10 .. 245 show
// table entries 0 .. 235.
constexpr int kWhiteEntry = 7 * TColourTable::kShades;  // base colour 7, shade 0: (255, 255, 255)

// Counts the Present calls and keeps pixel (1, 1) as it was when handed over; the Present tests
// set that pixel with Fill at offset 641 (row 1, column 1 of a 640-wide bitmap).
class RecordingWindow : public IGraphicWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void Present(const cScreen& screen) override {
    ++presents;
    seen = screen.PixelAt(1, 1);
  }
  int presents = 0;
  uint32_t seen = 0;
};

TEST(SurfaceTest, DepthsAndFields) {
  for (int depth : kDepths) {
    Surface s(depth);
    ASSERT_NE(s.screen, nullptr);
    EXPECT_EQ(s.screen->BitsPerPixel(), depth);
    // Only the 8-bit surface uses a palette; 16 and 32 bits store the colour in the pixel.
    EXPECT_EQ(s.screen->TrueColour(), depth == 8 ? 0 : 1);
    EXPECT_EQ(s.screen->Width(), 640);
    EXPECT_EQ(s.screen->Height(), 480);
    EXPECT_EQ(s.screen->Mode(), 0);
    EXPECT_NE(s.screen->Bits(), nullptr);
  }
  TColourTable colours;
  // A depth other than 8, 16 or 32 gives no surface.
  for (int depth : {0, 4, 15, 24, 64}) EXPECT_EQ(CreateSurface(depth, colours, nullptr), nullptr);
}

TEST(SurfaceTest, CreationResetsTheColourTable) {
  TColourTable colours;
  colours.SetColour(2, 1, 2, 3, 4, 5, 6);
  colours.SetBackground(0xfff);
  // CreateSurface takes the table by reference and puts it back to its defaults, so the SetColour
  // and SetBackground above are lost.
  auto screen = CreateSurface(32, colours, nullptr);
  TColourTable fresh;
  for (int k = 0; k < TColourTable::kEntries; ++k) EXPECT_EQ(colours.Entry(k), fresh.Entry(k)) << k;
}

TEST(SurfaceTest, PixelValuesOfEntries) {
  Surface s8(8), s16(16), s32(32);
  // At 16 bits white is 31 in each 5-bit field (0x7fff); at 32 bits it is 0xRRGGBB.
  EXPECT_EQ(s8.screen->PixelOfEntry(kWhiteEntry), uint32_t(kWhiteEntry + 10));
  EXPECT_EQ(s16.screen->PixelOfEntry(kWhiteEntry), 0x7fffu);
  EXPECT_EQ(s32.screen->PixelOfEntry(kWhiteEntry), 0xffffffu);
  // 235 is the last entry, so index 245 is the last palette slot before the top system colours.
  EXPECT_EQ(s8.screen->PixelOfEntry(235), 245u);
  // Fixed colour 20 is entry 212, (240, 60, 60).
  EXPECT_EQ(s16.screen->PixelOfEntry(212), uint32_t((30 << 10) + (7 << 5) + 7));
  // The same entry at 32 bits keeps all eight bits per channel: f0 3c 3c.
  EXPECT_EQ(s32.screen->PixelOfEntry(212), 0xf03c3cu);
  // Out-of-range entries, including the one just past 235, give pixel 0 at every depth.
  for (int entry : {-1, 236, INT_MAX}) {
    EXPECT_EQ(s8.screen->PixelOfEntry(entry), 0u);
    EXPECT_EQ(s16.screen->PixelOfEntry(entry), 0u);
    EXPECT_EQ(s32.screen->PixelOfEntry(entry), 0u);
  }
}

TEST(SurfaceTest, ColourOfPixel) {
  Surface s8(8), s16(16), s32(32);
  // Each 5-bit field v comes back as v << 3 | v >> 2: 31 gives 255, 30 gives 247, 1 gives 8.
  EXPECT_EQ(s16.screen->ColourOfPixel(0x7fff), (TRgb{255, 255, 255}));
  EXPECT_EQ(s16.screen->ColourOfPixel(30), (TRgb{0, 0, 247}));
  EXPECT_EQ(s16.screen->ColourOfPixel(1 << 10), (TRgb{8, 0, 0}));
  EXPECT_EQ(s32.screen->ColourOfPixel(0x123456), (TRgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(s8.screen->ColourOfPixel(kWhiteEntry + 10), (TRgb{255, 255, 255}));
}

TEST(SurfaceTest, EightBitPaletteHasSystemColoursAtBothEnds) {
  Surface s(8);
  // Slots 0 .. 9 hold the first ten system colours and slots 246 .. 255 the last ten (system
  // colour i - 236); everything between is the colour table.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.screen->PaletteEntry(i), kSystemColours[static_cast<size_t>(i)]) << i;
  for (int i = 246; i < 256; ++i) EXPECT_EQ(s.screen->PaletteEntry(i), kSystemColours[static_cast<size_t>(i - 236)]) << i;
  for (int i = 10; i <= 245; ++i) EXPECT_EQ(s.screen->PaletteEntry(i), s.colours.Entry(i - 10)) << i;
  EXPECT_EQ(s.screen->PaletteEntry(0), (TRgb{0, 0, 0}));
  EXPECT_EQ(s.screen->PaletteEntry(255), (TRgb{255, 255, 255}));
}

TEST(SurfaceTest, RebuildPaletteShowsANewRamp) {
  Surface s(8);
  const TRgb before35 = s.screen->PaletteEntry(35), before49 = s.screen->PaletteEntry(49);
  // This sets the ramp that table entries 26 .. 38 hold, shown at palette slots 36 .. 48.
  s.colours.SetColour(2, 240, 0, 0, 0, 0, 240);
  EXPECT_NE(s.screen->PaletteEntry(36), s.colours.Entry(26)) << "the palette changes only on RebuildPalette";
  s.screen->RebuildPalette(0);
  for (int i = 36; i <= 48; ++i) EXPECT_EQ(s.screen->PaletteEntry(i), s.colours.Entry(i - 10)) << i;
  EXPECT_EQ(s.screen->PaletteEntry(36), (TRgb{240, 0, 0}));
  EXPECT_EQ(s.screen->PaletteEntry(48), (TRgb{0, 0, 240}));
  // The ramps beside it keep their colours.
  EXPECT_EQ(s.screen->PaletteEntry(35), before35);
  EXPECT_EQ(s.screen->PaletteEntry(49), before49);
}

TEST(SurfaceTest, ClearUsesTheBackgroundEntry) {
  for (int depth : kDepths) {
    Surface s(depth);
    s.colours.SetBackground(0x00f);
    s.screen->RebuildPalette(0);
    s.screen->Clear();
    const uint32_t pixel = s.screen->PixelAt(320, 240);
    // Clear fills with the pixel of entry 235, the background set above.
    EXPECT_EQ(pixel, s.screen->PixelOfEntry(235)) << depth;
    EXPECT_EQ(PixelsOf(*s.screen, pixel).size(), 640u * 480u) << depth;
    const TRgb shown = s.screen->ColourOfPixel(pixel);
    EXPECT_EQ(shown.r, 0);
    EXPECT_EQ(shown.g, 0);
    // Only the top five bits of blue are compared, since a 16-bit pixel keeps no more.
    EXPECT_EQ(shown.b & 0xf8, 240) << depth;
  }
}

// Fill stores whole runs: values whose bytes are all alike take a block store, the others
// pixel by pixel; either way exactly the pixels of the clamped range change.
TEST(SurfaceTest, FillSetsExactlyItsRange) {
  struct Case {
    int32_t offset, count;
    uint32_t pixel;
  };
  // Cases cover the whole bitmap, a run inside one row, a run across a row end, values whose bytes
  // differ, a negative offset (clamped to 0, so only pixels 0 .. 3 change), a run past the end
  // (only the last three pixels), and a count of zero.
  const Case cases[] = {{0, 640 * 480, 0}, {3, 5, 0}, {641, 7, 0x01010101u}, {1, 1001, 0x12345678u},
                        {-5, 9, 0x0101u}, {640 * 480 - 3, 10, 0x7f7f7f7fu}, {10, 0, 0}};
  for (int depth : kDepths) {
    for (const Case& c : cases) {
      Surface s(depth);
      // Every pixel starts at 3, so a store outside the range shows up.
      s->Fill(0, 640 * 480, 3);
      // 1u << 32 is undefined, so 32 bits takes the full mask; at 8 bits 0x12345678 is stored as
      // 0x78, at 16 bits as 0x5678.
      const uint32_t mask = depth == 32 ? 0xffffffffu : (1u << depth) - 1;
      const uint32_t value = c.pixel & mask;
      s->Fill(c.offset, c.count, c.pixel);
      const int64_t first = std::max<int64_t>(c.offset, 0);
      // The end is computed in 64 bits so that offset + count cannot overflow.
      const int64_t last = std::min<int64_t>(int64_t{c.offset} + c.count, 640 * 480);
      int64_t wrong = 0;
      for (int64_t i = 0; i < 640 * 480; ++i) {
        const uint32_t expected = i >= first && i < last ? value : 3;
        wrong += s.screen->PixelAt(static_cast<int32_t>(i % 640), static_cast<int32_t>(i / 640)) != expected;
      }
      EXPECT_EQ(wrong, 0) << depth << " bits, offset " << c.offset << ", count " << c.count;
    }
  }
}

// Clear fills only the box drawn since the last Clear: after every kind of drawing, in a band
// or across the bitmap, and after a change of background, no pixel keeps an old value.
TEST(SurfaceTest, ClearLeavesNothingOfAnyDrawing) {
  const TPoint quad[] = {{100, 400}, {300, 400}, {300, 470}, {100, 470}};
  const TPoint out[] = {{-50, 20}, {639, 20}, {700, 90}, {-50, 90}};  // partly outside the bitmap
  const TPolygonRef ref{0, 4, 5};
  const std::function<void(cScrWin95&)> draws[] = {
      [](cScrWin95&) {},  // the first Clear: the whole bitmap
      [](cScrWin95& s) { s.Fill(640 * 3 + 600, 100, 5); },  // across a row end
      [](cScrWin95& s) { s.Fill(640 * 7 + 30, 610, 5); },   // within one row, to its end
      [](cScrWin95& s) { s.Span(10, 20, 479, 5); },
      [](cScrWin95& s) { s.Line(0, 0, 639, 479, 5); },
      [](cScrWin95& s) { s.DrawLine({5, 300}, {5, 10}, 7); },
      [](cScrWin95& s) {
        std::string grid(cScreen::kTextCells, ' ');  // the whole 80x25 grid, one line written
        grid.replace(0, 30, "text on the first rows ___ ===");
        s.DrawText(0, grid.data(), 7);
      },
      [&](cScrWin95& s) { s.DrawPolygon(quad, 4, 5); },
      [&](cScrWin95& s) { s.DrawPolygons(quad, &ref, 1, 440, 470); },  // one row band, to its last row
      [&](cScrWin95& s) { s.DrawPolygons(quad, &ref, 1, INT32_MIN, INT32_MAX); },
      [&](cScrWin95& s) { s.DrawPolygons(out, &ref, 1, INT32_MIN, INT32_MAX); },
      [](cScrWin95&) {},  // nothing drawn: nothing to clear
  };
  for (int depth : kDepths) {
    Surface s(depth);
    // In a graphic mode Present clears; in text mode (0) it would leave the drawing.
    s.screen->SetMode(1);
    int32_t rgb = 0x00f;
    for (size_t i = 0; i < std::size(draws); ++i) {
      draws[i](*s);
      // The background changes after drawings 0, 3, 6 and 9, before Present, so Clear must use the
      // new background even on rows nothing was drawn on.
      if (i % 3 == 0) {  // now and then a new background, which every row must take
        rgb ^= 0x0f0;
        s.colours.SetBackground(rgb);
        s.screen->RebuildPalette(0);
      }
      s.screen->Present();
      const uint32_t background = s.screen->PixelOfEntry(TColourTable::kBackground);
      // Present clears without a window, so after it the whole bitmap must be background.
      EXPECT_EQ(PixelsOf(*s.screen, background).size(), 640u * 480u) << depth << " bits, drawing " << i;
    }
  }
}

TEST(SurfaceTest, PresentInTextModeNeitherCopiesNorClears) {
  for (int depth : kDepths) {
    RecordingWindow window;
    Surface s(depth, &window);
    s->Fill(641, 1, 3);
    // The surface is still in mode 0, the text mode.
    s.screen->Present();
    EXPECT_EQ(window.presents, 0);
    EXPECT_EQ(s.screen->PixelAt(1, 1), 3u);
  }
}

TEST(SurfaceTest, PresentHandsTheFrameOverThenClears) {
  for (int depth : kDepths) {
    RecordingWindow window;
    Surface s(depth, &window);
    s.colours.SetBackground(0x0f0);
    s.screen->RebuildPalette(0);
    s.screen->SetMode(1);
    s->Fill(641, 1, 3);
    s.screen->Present();
    EXPECT_EQ(window.presents, 1);
    // Present copies first and clears after.
    EXPECT_EQ(window.seen, 3u) << "the window sees the frame before it is cleared";
    // Entry 235 is the green background set above.
    EXPECT_EQ(s.screen->PixelAt(1, 1), s.screen->PixelOfEntry(235));
  }
  Surface noWindow(32);
  // Mode 2 clears on Present too, and a missing window changes nothing.
  noWindow.screen->SetMode(2);
  noWindow->Fill(0, 10, 3);
  noWindow.screen->Present();
  EXPECT_EQ(noWindow.screen->PixelAt(0, 0), noWindow.screen->PixelOfEntry(235));
}

TEST(SurfaceTest, ModesAndQueries) {
  Surface s(16);
  EXPECT_TRUE(s.screen->SetMode(2));
  EXPECT_EQ(s.screen->Mode(), 2);
  // SetTextMode is the same as mode 0.
  s.screen->SetTextMode();
  EXPECT_EQ(s.screen->Mode(), 0);
  EXPECT_EQ(s.screen->ZeroQuery(), 0);
  EXPECT_TRUE(s.screen->TrueQuery());
}

// A palette index means the same colour at every depth: table entries for 10 .. 245 and the
// system colours at both ends; indices are taken modulo 256.
TEST(SurfaceTest, DrawLineColoursAtEveryDepth) {
  // 256 + 36 wraps to 36 and -1 to 255; 5, 9, 246 and 253 are system colours, 10 and 245 the ends
  // of the table range.
  const int indices[] = {0, 5, 9, 10, 36, 222, 245, 246, 253, 255, 256 + 36, -1};
  for (int depth : kDepths) {
    for (int index : indices) {
      Surface s(depth);
      s.screen->DrawLine({2, 3}, {2, 3}, index);
      const TRgb want = PaletteColour(index, s.colours);
      // Red and blue are compared on their top five bits, all a 16-bit pixel holds.
      EXPECT_EQ(s.screen->ColourOfPixel(s.screen->PixelAt(2, 3)).r & 0xf8, want.r & 0xf8) << depth << " " << index;
      EXPECT_EQ(s.screen->ColourOfPixel(s.screen->PixelAt(2, 3)).b & 0xf8, want.b & 0xf8) << depth << " " << index;
      if (depth == 8) {
        // An 8-bit surface stores the palette index itself.
        EXPECT_EQ(s.screen->PixelAt(2, 3), uint32_t(index & 0xff));
      }
      if (depth == 32) {
        // Only 32 bits reproduces the colour exactly.
        EXPECT_EQ(s.screen->ColourOfPixel(s.screen->PixelAt(2, 3)), want);
      }
    }
  }
  EXPECT_EQ(PaletteColour(5, TColourTable{}), (TRgb{128, 0, 128}));
  EXPECT_EQ(PaletteColour(253, TColourTable{}), (TRgb{255, 0, 255}));
}

TEST(SurfaceTest, DrawLineKeepsInsideTheBitmap) {
  for (int depth : kDepths) {
    Surface s(depth);
    const uint32_t ink = s.screen->PixelOfEntry(kWhiteEntry);
    // DrawLine takes a palette index, so entry kWhiteEntry is drawn as kWhiteEntry + 10; the ends
    // outside the bitmap are cut at columns 0 and 639.
    s.screen->DrawLine({-50, 10}, {700, 10}, kWhiteEntry + 10);
    PixelSet want;
    AddRun(want, 0, 639, 10);
    EXPECT_EQ(PixelsOf(*s.screen, ink), want) << depth;
    // Endpoints at the int limits must not overflow, and the line still passes through the corners
    // (0, 479) and (639, 0).
    s.screen->DrawLine({INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, kWhiteEntry + 10);
    EXPECT_EQ(s.screen->PixelAt(0, 479), ink);
    EXPECT_EQ(s.screen->PixelAt(639, 0), ink);
  }
}

}  // namespace
}  // namespace zelk::test
