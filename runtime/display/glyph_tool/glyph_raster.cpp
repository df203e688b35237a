#include "runtime/display/glyph_tool/glyph_raster.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace zelk {

namespace {

struct FcConfigDeleter {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FtLibraryDeleter {
  void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct FtFaceDeleter {
  void operator()(FT_Face f) const { FT_Done_Face(f); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// Vertical metrics of the character cell in font units: ascent above and descent below the
// baseline (the platform's cell metrics when the font has them).
void CellMetrics(FT_Face face, double& ascent, double& descent) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  } else {
    ascent = face->ascender;
    descent = -face->descender;
  }
}

}  // namespace

FontFace FindFixedPitchFace(const std::string& family) {
  std::unique_ptr<FcConfig, FcConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  FcPatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str())));
  if (!pattern) return {};
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(config.get(), pattern.get(), &result));
  if (!match) return {};
  int spacing = FC_PROPORTIONAL;
  if (FcPatternGetInteger(match.get(), FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_MONO) return {};
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return {};
  FontFace found{reinterpret_cast<const char*>(file), 0};
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
  return found;
}

// Each glyph is rendered as a 1-bit bitmap with hinting, scaled so that the cell height (ascent
// plus descent) is 18 pixels and the advance 7, with its origin at the left edge of the cell
// and its baseline `ascent` rows below the top (ascent = 18 * cell ascent / cell height,
// rounded), then cut to the 8x19 cell.
bool RasteriseFace(const FontFace& font, cGlyphSet::Masks& masks, std::string& description) {
  masks = {};
  constexpr int kHeight = cGlyphSet::kFontHeight, kWidth = cGlyphSet::kFontWidth;
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) return false;
  std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter> library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (font.file.empty() || FT_New_Face(library.get(), font.file.c_str(), font.index, &rawFace) != 0) return false;
  std::unique_ptr<FT_FaceRec_, FtFaceDeleter> face(rawFace);
  if (!FT_IS_SCALABLE(rawFace) || FT_Select_Charmap(rawFace, FT_ENCODING_UNICODE) != 0) return false;

  double ascent = 0, descent = 0;
  CellMetrics(rawFace, ascent, descent);
  const double advance = rawFace->max_advance_width;
  if (ascent + descent <= 0 || advance <= 0) return false;
  const double emY = kHeight * rawFace->units_per_EM / (ascent + descent);
  const double emX = kWidth * rawFace->units_per_EM / advance;
  if (FT_Set_Char_Size(rawFace, std::lround(emX * 64), std::lround(emY * 64), 72, 72) != 0) return false;
  const int baseline = static_cast<int>(std::lround(kHeight * ascent / (ascent + descent)));

  for (int code = cGlyphSet::kFirstCode; code < cGlyphSet::kCodes; ++code) {
    FT_UInt index = FT_Get_Char_Index(rawFace, static_cast<FT_ULong>(code));
    if (index == 0 || FT_Load_Glyph(rawFace, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = rawFace->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.pitch < 0) continue;
    cGlyphSet::Mask& mask = masks[static_cast<size_t>(code)];
    for (unsigned r = 0; r < bitmap.rows; ++r) {
      const int y = baseline - slot->bitmap_top + static_cast<int>(r);
      if (y < 0 || y >= cGlyphSet::kCellHeight) continue;
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      for (unsigned c = 0; c < bitmap.width; ++c) {
        const int x = slot->bitmap_left + static_cast<int>(c);
        if (x < 0 || x >= cGlyphSet::kCellWidth || (row[c >> 3] & (0x80 >> (c & 7))) == 0) continue;
        mask[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(library.get(), &major, &minor, &patch);
  char version[64];
  std::snprintf(version, sizeof version, "FreeType %d.%d.%d", major, minor, patch);
  description = std::string(rawFace->family_name != nullptr ? rawFace->family_name : "?") + " " +
                (rawFace->style_name != nullptr ? rawFace->style_name : "?") + ", " + version;
  return true;
}

std::string FormatGlyphTable(const cGlyphSet::Masks& masks, const std::string& description) {
  std::string text =
      "// The text grid's glyphs, generated by zelk-glyph-table (runtime/display/glyph_tool) from\n"
      "// " + description + ": do not edit.\n"
      "// One row per byte code 32 .. 255: the cell's 19 rows top to bottom, bit 7 leftmost.\n"
      "// clang-format off\n";
  for (int code = cGlyphSet::kFirstCode; code < cGlyphSet::kCodes; ++code) {
    text += "{";
    for (int r = 0; r < cGlyphSet::kCellHeight; ++r) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%s0x%02x", r == 0 ? "" : ",", masks[static_cast<size_t>(code)][static_cast<size_t>(r)]);
      text += byte;
    }
    char comment[32];
    if (code < 127) std::snprintf(comment, sizeof comment, "},  // %d '%c'\n", code, code);
    else std::snprintf(comment, sizeof comment, "},  // %d\n", code);
    text += comment;
  }
  text += "// clang-format on\n";
  return text;
}

}  // namespace zelk
