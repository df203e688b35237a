// The built-in glyph table is what the glyph tool makes today: the committed
// runtime/display/glyph_table.inc against a fresh rasterisation of its face with the installed
// FreeType (built only where FreeType and fontconfig are at hand).
#include <gtest/gtest.h>

#include <string>

#include "runtime/display/glyph_tool/glyph_raster.h"
#include "runtime/display/glyphs.h"

namespace zelk {
namespace {

TEST(GlyphTableTest, TableIsWhatTheToolMakesToday) {
  const FontFace face = FindFixedPitchFace("Liberation Mono");
  if (face.file.empty()) GTEST_SKIP() << "Liberation Mono (fonts-liberation) is not installed";
  cGlyphSet::Masks masks;
  std::string description;
  ASSERT_TRUE(RasteriseFace(face, masks, description)) << face.file;
  const cGlyphSet::Masks& table = cGlyphSet::BuiltInMasks();
  for (int code = cGlyphSet::kFirstCode; code < cGlyphSet::kCodes; ++code)
    for (int r = 0; r < cGlyphSet::kCellHeight; ++r)
      ASSERT_EQ(table[static_cast<size_t>(code)][static_cast<size_t>(r)], masks[static_cast<size_t>(code)][static_cast<size_t>(r)])
          << "code " << code << ", row " << r << " (" << description << ")";
}

// A file that is not a usable font gives no table (and blank masks).
TEST(GlyphTableTest, UnusableFontFilesGiveNothing) {
  for (const std::string& file : {std::string("/nonexistent/font.ttf"), std::string(ZELK_SOURCE_DIR "/tests/display/fill_cases.txt"),
                                  std::string()}) {
    cGlyphSet::Masks masks;
    masks[65][0] = 1;
    std::string description;
    EXPECT_FALSE(RasteriseFace({file, 0}, masks, description)) << file;
    EXPECT_EQ(masks[65][0], 0) << file;
  }
}

}  // namespace
}  // namespace zelk
