// cGlyphSet: the 1-bit character masks of the text grid, one 8x19 cell per byte code.
// The default set is rasterised once, on first use, from a fixed-pitch Courier-compatible
// face found through fontconfig, at 18 pixels high and 7 wide (see docs/display.md for the
// placement). A set can also be built from given masks. Without a usable font every code
// is blank and the grid draws nothing.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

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

  enum class Source { SystemFont, FontFile, GivenMasks };

  // Rasterises the system font lazily, on the first Glyph call.
  cGlyphSet();
  // Rasterises the face in this font file lazily (a file that cannot be used gives blanks).
  explicit cGlyphSet(std::string fontFile);
  // Uses the given masks for codes kFirstCode .. 255 (tests, fallbacks).
  explicit cGlyphSet(const std::array<Mask, kCodes>& masks);

  // The mask of a byte code, or null when it draws nothing (blank, control code, no glyph).
  const Mask* Glyph(uint8_t code);
  // After loading: the font file used, empty when none was found.
  const std::string& FontFile();

 private:
  void Load();
  bool RasteriseFont(const std::string& file, int faceIndex);
  void DropEmptyMasks();

  Source source_;
  bool loaded_ = false;
  std::string fontFile_;
  std::array<Mask, kCodes> masks_{};
  std::bitset<kCodes> present_;
};

}  // namespace zelk
