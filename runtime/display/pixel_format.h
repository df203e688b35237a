// Pixel values of the true-colour surfaces: 5-5-5 on 16 bits (red in bits 14-10, green 9-5,
// blue 4-0, each channel's top five bits) and 0x00RRGGBB on 32 bits. The surfaces convert
// colour table entries with it and the renderer packs its shaded colours with it.
#pragma once

#include <cstdint>

namespace zelk {

enum class PixelFormat { k555, k888 };

// The pixel value of red, green and blue (each 0 .. 255) in the format.
constexpr uint32_t PackPixel(PixelFormat format, uint32_t r, uint32_t g, uint32_t b) {
  return format == PixelFormat::k555 ? ((r >> 3) << 10) + ((g >> 3) << 5) + (b >> 3) : (r << 16) + (g << 8) + b;
}

}  // namespace zelk
