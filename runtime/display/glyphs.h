// cGlyphSet: the 1-bit character masks of the text grid, one 8x19 cell per byte code. The
// default set is the built-in table (glyph_table.inc), rasterised once from a Courier-compatible
// face by the glyph tool (runtime/display/glyph_tool, docs/display.md), so that every machine
// draws the same text pixels with no font installed. A set can also be built from given masks.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace zelk {

class cGlyphSet {
 public:
  static constexpr int kCellWidth = 8;
  static constexpr int kCellHeight = 19;
  static constexpr int kFontHeight = 18;
  static constexpr int kFontWidth = 7;
  static constexpr int kFirstCode = 32;  // codes below are control codes: never drawn
  static constexpr int kCodes = 256;

  // Row r of a cell is byte r; bit 7 is the leftmost column.
  using Mask = std::array<uint8_t, kCellHeight>;
  using Masks = std::array<Mask, kCodes>;

  // The built-in table.
  cGlyphSet();
  // Uses the given masks for codes kFirstCode .. 255 (tests).
  explicit cGlyphSet(const Masks& masks);

  // The mask of a byte code, or null when it draws nothing (blank, control code, no glyph).
  const Mask* Glyph(uint8_t code) const { return present_.test(code) ? &masks_[code] : nullptr; }

  // The built-in table's masks (codes below kFirstCode all zero).
  static const Masks& BuiltInMasks();

 private:
  Masks masks_{};
  std::bitset<kCodes> present_;
};

}  // namespace zelk
