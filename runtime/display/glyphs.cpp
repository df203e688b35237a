#include "runtime/display/glyphs.h"

namespace zelk {

namespace {

// Codes kFirstCode .. 255, one row of bytes each (generated: see glyph_table.inc).
constexpr uint8_t kTable[cGlyphSet::kCodes - cGlyphSet::kFirstCode][cGlyphSet::kCellHeight] = {
#include "runtime/display/glyph_table.inc"
};

cGlyphSet::Masks TableMasks() {
  cGlyphSet::Masks masks{};
  for (int code = cGlyphSet::kFirstCode; code < cGlyphSet::kCodes; ++code)
    for (int r = 0; r < cGlyphSet::kCellHeight; ++r)
      masks[static_cast<size_t>(code)][static_cast<size_t>(r)] = kTable[code - cGlyphSet::kFirstCode][r];
  return masks;
}

}  // namespace

const cGlyphSet::Masks& cGlyphSet::BuiltInMasks() {
  static const Masks masks = TableMasks();
  return masks;
}

cGlyphSet::cGlyphSet() : cGlyphSet(BuiltInMasks()) {}

// A code draws when its mask has a set bit; the blank and the control codes never do.
cGlyphSet::cGlyphSet(const Masks& masks) : masks_(masks) {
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

}  // namespace zelk
