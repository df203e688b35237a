// The palette indices every surface understands: 10 .. 245 show colour table entries
// 0 .. 235; the ten indices at each end (0 .. 9 and 246 .. 255) show fixed system colours.
// The 16- and 32-bit surfaces use the same system colours for those indices, so a palette
// index looks the same at every depth.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/display/colour_table.h"

namespace zelk {

inline constexpr int32_t kPaletteSize = 256;
inline constexpr int32_t kFirstTableIndex = 10;   // palette index of colour table entry 0
inline constexpr int32_t kLastTableIndex = 245;   // palette index of entry 235 (background)
inline constexpr int32_t kSystemColourCount = 20;

// Indices 0 .. 9, then 246 .. 255.
inline constexpr std::array<TRgb, kSystemColourCount> kSystemColours = {{
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
}};

// The colour of palette index (index & 0xff): a system colour or a colour table entry.
inline TRgb PaletteColour(int32_t index, const TColourTable& colours) {
  int32_t i = index & 0xff;
  if (i < kFirstTableIndex) return kSystemColours[static_cast<size_t>(i)];
  if (i > kLastTableIndex) return kSystemColours[static_cast<size_t>(i - kLastTableIndex - 1 + kFirstTableIndex)];
  return colours.Entry(i - kFirstTableIndex);
}

}  // namespace zelk
