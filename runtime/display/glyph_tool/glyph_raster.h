// The glyph tool's rasteriser: finds a fixed-pitch face through fontconfig and renders the text
// grid's masks with FreeType, as the built-in table (runtime/display/glyph_table.inc) was made.
// Only the tool and its test use it; the runtime draws from the table.
#pragma once

#include <string>

#include "runtime/display/glyphs.h"

namespace zelk {

struct FontFace {
  std::string file;
  int index = 0;
};

// The face fontconfig matches for a family name (regular, upright), when it is fixed-pitch;
// an empty file otherwise.
FontFace FindFixedPitchFace(const std::string& family);

// Renders codes 32 .. 255 (byte code = Unicode code point, Latin-1) into masks. False, with
// the masks all blank, when the file is not a usable scalable font. description receives the
// face's family and style names and the FreeType version.
bool RasteriseFace(const FontFace& face, cGlyphSet::Masks& masks, std::string& description);

// The table's text: one brace-enclosed row of bytes per code 32 .. 255, with the code's
// character in a comment, under a header that names its source.
std::string FormatGlyphTable(const cGlyphSet::Masks& masks, const std::string& description);

}  // namespace zelk
