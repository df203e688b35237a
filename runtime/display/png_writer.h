// Writes the pixels of a surface as a PNG file: 8-bit surfaces as palette PNGs with the
// surface's current palette, 16- and 32-bit surfaces as RGB PNGs.
#pragma once

#include <string>

#include "runtime/display/screen.h"

namespace zelk {

// The file is replaced only once it is written whole: on any failure an earlier file of the
// name stays as it was and no partial file is left. False, with the reason in *error (the
// system's, such as "No space left on device"), when the file cannot be written.
bool WritePng(const cScreen& screen, const std::string& path, std::string* error);

}  // namespace zelk
