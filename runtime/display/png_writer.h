// Writes the pixels of a surface as a PNG file: 8-bit surfaces as palette PNGs with the
// surface's current palette, 16- and 32-bit surfaces as RGB PNGs.
#pragma once

#include <string>

#include "runtime/display/screen.h"

namespace zelk {

// false with a message in *error when the file cannot be written.
bool WritePng(const cScreen& screen, const std::string& path, std::string* error);

}  // namespace zelk
