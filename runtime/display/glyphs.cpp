#include "runtime/display/glyphs.h"

#include <cmath>
#include <memory>
#include <utility>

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

struct FontLocation {
  std::string file;
  int index = 0;
};

// The best match for a family name; its file only when the match is fixed-pitch.
FontLocation MatchFixedPitch(FcConfig* config, const char* family) {
  FcPatternPtr pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family)));
  if (!pattern) return {};
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  FcPatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return {};
  int spacing = FC_PROPORTIONAL;
  if (FcPatternGetInteger(match.get(), FC_SPACING, 0, &spacing) != FcResultMatch || spacing < FC_MONO) return {};
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return {};
  FontLocation found{reinterpret_cast<const char*>(file), 0};
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
  return found;
}

// "Courier" first (its metric-compatible substitutes are configured as aliases); when that
// resolves to a proportional face, any fixed-pitch face.
FontLocation FindCourierFace() {
  std::unique_ptr<FcConfig, FcConfigDeleter> config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  FontLocation found = MatchFixedPitch(config.get(), "Courier");
  if (found.file.empty()) found = MatchFixedPitch(config.get(), "monospace:spacing=mono");
  return found;
}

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

cGlyphSet::cGlyphSet() : source_(Source::SystemFont) {}

cGlyphSet::cGlyphSet(std::string fontFile) : source_(Source::FontFile), fontFile_(std::move(fontFile)) {}

cGlyphSet::cGlyphSet(const std::array<Mask, kCodes>& masks) : source_(Source::GivenMasks), masks_(masks) {}

const cGlyphSet::Mask* cGlyphSet::Glyph(uint8_t code) {
  if (!loaded_) Load();
  return present_.test(code) ? &masks_[code] : nullptr;
}

const std::string& cGlyphSet::FontFile() {
  if (!loaded_) Load();
  return fontFile_;
}

void cGlyphSet::Load() {
  loaded_ = true;
  if (source_ != Source::GivenMasks) {
    FontLocation font = source_ == Source::SystemFont ? FindCourierFace() : FontLocation{fontFile_, 0};
    fontFile_.clear();
    masks_ = {};
    if (!font.file.empty() && RasteriseFont(font.file, font.index)) fontFile_ = font.file;
    else masks_ = {};
  }
  DropEmptyMasks();
}

void cGlyphSet::DropEmptyMasks() {
  present_.reset();
  for (int code = kFirstCode; code < kCodes; ++code) {
    if (code == ' ') continue;
    for (uint8_t row : masks_[static_cast<size_t>(code)]) {
      if (row != 0) {
        present_.set(static_cast<size_t>(code));
        break;
      }
    }
  }
}

// Each glyph is rendered as a 1-bit bitmap with its origin at the left edge of the cell and
// its baseline `ascent` rows below the top (ascent = 18 * cell ascent / cell height, rounded),
// then cut to the 8x19 cell. Byte codes map to the same Unicode code points (Latin-1).
bool cGlyphSet::RasteriseFont(const std::string& file, int faceIndex) {
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) return false;
  std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter> library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), file.c_str(), faceIndex, &rawFace) != 0) return false;
  std::unique_ptr<FT_FaceRec_, FtFaceDeleter> face(rawFace);
  if (!FT_IS_SCALABLE(rawFace) || FT_Select_Charmap(rawFace, FT_ENCODING_UNICODE) != 0) return false;

  double ascent = 0, descent = 0;
  CellMetrics(rawFace, ascent, descent);
  double advance = rawFace->max_advance_width;
  if (ascent + descent <= 0 || advance <= 0) return false;
  double emY = kFontHeight * rawFace->units_per_EM / (ascent + descent);
  double emX = kFontWidth * rawFace->units_per_EM / advance;
  if (FT_Set_Char_Size(rawFace, std::lround(emX * 64), std::lround(emY * 64), 72, 72) != 0) return false;
  int baseline = static_cast<int>(std::lround(kFontHeight * ascent / (ascent + descent)));

  for (int code = kFirstCode; code < kCodes; ++code) {
    FT_UInt index = FT_Get_Char_Index(rawFace, static_cast<FT_ULong>(code));
    if (index == 0 || FT_Load_Glyph(rawFace, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_GlyphSlot slot = rawFace->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.pitch < 0) continue;
    Mask& mask = masks_[static_cast<size_t>(code)];
    for (unsigned r = 0; r < bitmap.rows; ++r) {
      int y = baseline - slot->bitmap_top + static_cast<int>(r);
      if (y < 0 || y >= kCellHeight) continue;
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
      for (unsigned c = 0; c < bitmap.width; ++c) {
        int x = slot->bitmap_left + static_cast<int>(c);
        if (x < 0 || x >= kCellWidth || (row[c >> 3] & (0x80 >> (c & 7))) == 0) continue;
        mask[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  return true;
}

}  // namespace zelk
