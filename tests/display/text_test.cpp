// The 80x25 text grid and its glyphs.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "surface_fixture.h"

namespace zelk::test {
namespace {

// 'A' a full cell, 'B' one dot in the top-left corner, every other code blank.
std::shared_ptr<cGlyphSet> TestGlyphs() {
  // Value-initialised masks are all zero, so every code not set here draws nothing.
  std::array<cGlyphSet::Mask, cGlyphSet::kCodes> masks{};
  masks['A'].fill(0xff);
  // 0x80 is the leftmost dot of the cell's top row.
  masks['B'][0] = 0x80;
  masks[' '].fill(0xff);  // a blank cell is skipped whatever its mask
  return std::make_shared<cGlyphSet>(masks);
}

std::string BlankGrid() { return std::string(cScreen::kTextCells, ' '); }

TEST(TextGridTest, CellsArePlacedEightByNineteenFromRowSix) {
  struct Case {
    int cell, x, y;
  };
  // A cell's top-left corner is at x = 8 * column, y = 6 + 19 * row: cell 80 starts row 1 at y 25,
  // cell 1999 is row 24, column 79, at (632, 462).
  const Case cases[] = {{0, 0, 6}, {1, 8, 6}, {79, 632, 6}, {80, 0, 25}, {1999, 632, 462}};
  for (int depth : kDepths) {
    for (const Case& c : cases) {
      Surface s(depth, nullptr, TestGlyphs());
      std::string grid = BlankGrid();
      grid[static_cast<size_t>(c.cell)] = 'B';
      // The colour is a palette index; PixelOfIndex gives the pixel it becomes at this depth.
      s.screen->DrawText(0, grid.data(), 100);
      EXPECT_EQ(PixelsOf(*s.screen, s->PixelOfIndex(100)), (PixelSet{{c.x, c.y}})) << depth << " cell " << c.cell;
    }
  }
}

TEST(TextGridTest, BottomRowIsCutAtTheBitmapEdge) {
  Surface s(8, nullptr, TestGlyphs());
  std::string grid = BlankGrid();
  grid[1999] = 'A';
  s.screen->DrawText(0, grid.data(), 100);
  PixelSet want;
  // The last row starts at y 462, so only rows 462 .. 479, 18 of the 19, fit.
  for (int y = 462; y < 480; ++y) AddRun(want, 632, 639, y);
  EXPECT_EQ(PixelsOf(*s.screen, 100), want);
}

TEST(TextGridTest, BlanksControlCodesAndMissingGlyphsDrawNothing) {
  Surface s(32, nullptr, TestGlyphs());
  std::string grid = BlankGrid();
  grid[5] = '\n';
  grid[6] = '\0';
  grid[7] = 'Z';
  s.screen->DrawText(0, grid.data(), 100);
  // A null grid draws nothing.
  s.screen->DrawText(0, nullptr, 100);
  // A fresh surface is all pixel 0, so nothing was drawn.
  EXPECT_EQ(PixelsOf(*s.screen, 0).size(), 640u * 480u);
}

TEST(TextGridTest, ColourIsAPaletteIndexAndBackgroundIsTransparent) {
  for (int depth : kDepths) {
    Surface s(depth, nullptr, TestGlyphs());
    s->Fill(0, 640 * 480, 1);
    std::string grid = BlankGrid();
    grid[0] = 'B';
    // Index 49 minus the 10 system slots is table entry 39.
    s.screen->DrawText(0, grid.data(), 49);  // GRCOL 3: entry 39
    EXPECT_EQ(s.screen->ColourOfPixel(s.screen->PixelAt(0, 6)), s.screen->ColourOfPixel(s.screen->PixelOfEntry(39)));
    // Only the single dot of 'B' changes; the cell's other pixels keep the fill.
    EXPECT_EQ(PixelsOf(*s.screen, 1).size(), 640u * 480u - 1) << depth;
  }
}

TEST(TextGridTest, YOffsetMovesTheGridAndExtremeOffsetsAreSafe) {
  Surface s(16, nullptr, TestGlyphs());
  std::string grid = BlankGrid();
  grid[0] = 'B';
  s.screen->DrawText(10, grid.data(), 100);
  // The offset adds to the first row: 6 + 10 = 16.
  EXPECT_EQ(PixelsOf(*s.screen, s->PixelOfIndex(100)), (PixelSet{{0, 16}}));
  s.screen->DrawText(INT_MAX, grid.data(), 101);
  s.screen->DrawText(INT_MIN, grid.data(), 101);
  // Offsets at the int limits draw nothing and do not overflow.
  EXPECT_TRUE(PixelsOf(*s.screen, s->PixelOfIndex(101)).empty());
}

// The built-in glyphs: they stay inside their cells and are identical at every depth.
TEST(TextGridTest, BuiltInGlyphsAreTheSameAtEveryDepth) {
  auto glyphs = std::make_shared<cGlyphSet>();
  std::string grid = BlankGrid();
  const std::string sample = "Hello, World! 0123456789 WMgjy_|";
  grid.replace(0, sample.size(), sample);
  grid[1999] = 'g';
  grid[1000] = static_cast<char>(0xe9);  // Latin-1 e acute
  PixelSet reference;
  for (int depth : kDepths) {
    Surface s(depth, nullptr, glyphs);
    s.screen->DrawText(0, grid.data(), 15);
    PixelSet drawn = PixelsOf(*s.screen, s->PixelOfIndex(15));
    // The 8-bit drawing is the reference the other depths must match exactly.
    if (depth == 8) reference = drawn;
    else EXPECT_EQ(drawn, reference) << depth;
  }
  ASSERT_FALSE(reference.empty());
  for (auto [x, y] : reference) {
    // Maps each drawn pixel back to its cell, so a dot drawn into a blank cell fails.
    const int cell = (y - 6) / 19 * 80 + x / 8;
    ASSERT_GE(y, 6);
    EXPECT_NE(grid[static_cast<size_t>(cell)], ' ') << x << "," << y;
  }
  EXPECT_NE(glyphs->Glyph(0xe9), nullptr);
  EXPECT_NE(glyphs->Glyph('W'), nullptr);
  // Blanks and control codes have no glyph.
  EXPECT_EQ(glyphs->Glyph(' '), nullptr);
  EXPECT_EQ(glyphs->Glyph('\t'), nullptr);
  // The baseline leaves room for descenders: 'g' reaches lower than 'a' in its cell.
  auto lowestRow = [&](uint8_t code) {
    int lowest = -1;
    // The last non-zero row of the mask is the glyph's lowest.
    for (int r = 0; r < cGlyphSet::kCellHeight; ++r)
      if ((*glyphs->Glyph(code))[static_cast<size_t>(r)] != 0) lowest = r;
    return lowest;
  };
  EXPECT_GT(lowestRow('g'), lowestRow('a'));
  EXPECT_LT(lowestRow('g'), cGlyphSet::kCellHeight);
}

TEST(TextGridTest, SurfacesShareAGivenGlyphSet) {
  auto glyphs = TestGlyphs();
  Surface a(8, nullptr, glyphs), b(32, nullptr, glyphs);
  // Surfaces built with the same set use the one object; one built without a set gets its own.
  EXPECT_EQ(&a->Glyphs(), &b->Glyphs());
  Surface own(8);
  EXPECT_NE(&own->Glyphs(), &a->Glyphs());
}

}  // namespace
}  // namespace zelk::test
