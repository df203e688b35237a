// Writes the pixels of a surface as a PNG file: 8-bit surfaces as palette PNGs with the
// surface's current palette, 16- and 32-bit surfaces as RGB PNGs. The encoder is our own
// (deflate.h), so every build writes the same bytes for the same frame; only chunks derived
// from the pixels are written (no time, no text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/display/screen.h"

namespace zelk {

// The file is replaced only once it is written whole: on any failure an earlier file of the
// name stays as it was and no partial file is left. False, with the reason in *error (the
// system's, such as "No space left on device"), when the file cannot be written.
bool WritePng(const cScreen& screen, const std::string& path, std::string* error);

// The bytes of a PNG file of 8-bit RGB pixels (width * height triples, top row first).
std::vector<uint8_t> EncodeRgbPng(int width, int height, const std::vector<uint8_t>& rgb);
// The same for palette indices with a palette of up to 256 RGB triples.
std::vector<uint8_t> EncodeIndexedPng(int width, int height, const std::vector<uint8_t>& indices,
                                      const std::vector<uint8_t>& palette);
// Writes bytes to path; false with a message in *error (and no file left behind) when it cannot.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace zelk
