// Creation of the display surface of a colour depth (8, 16 or 32 bits per pixel).
#pragma once

#include <memory>

#include "runtime/display/colour_table.h"
#include "runtime/display/glyphs.h"
#include "runtime/display/screen.h"

namespace zelk {

// Creates the surface of the given depth over the run's colour table (which it resets to its
// initial contents); Present hands frames to window (may be null). Returns null for a depth
// other than 8, 16 or 32.
std::unique_ptr<cScreen> CreateSurface(int depth, TColourTable& colours, IGraphicWindow* window);

// The same, drawing the text grid with the given glyph set, which a host can keep across runs
// so the font is rasterised once per process; null makes a new set.
std::unique_ptr<cScreen> CreateSurface(int depth, TColourTable& colours, IGraphicWindow* window,
                                       std::shared_ptr<cGlyphSet> glyphs);

}  // namespace zelk
