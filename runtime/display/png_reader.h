// Reads a PNG file into 8-bit RGB pixels, with no library: what the tests use to compare
// frames on every build. Non-interlaced images of 8 bits per sample in any colour type
// (grey, RGB, palette, with or without alpha; alpha is dropped) and palette images of 1, 2 or
// 4 bits; every chunk's CRC is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelk {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height triples, top row first
};

// false with the reason in *error when the file cannot be read or is not such a PNG.
bool ReadPngFile(const std::string& path, RgbImage* image, std::string* error);
bool DecodePng(const std::vector<uint8_t>& bytes, RgbImage* image, std::string* error);

}  // namespace zelk
