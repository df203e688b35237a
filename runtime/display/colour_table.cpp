/*
 * Builds and edits a table of shaded colours. Each base colour gets a ramp of shades, a block of
 * fixed colours follows, and one entry holds the background. ResetTable restores the starting
 * table, SetColour replaces one ramp, one fixed entry or the background, and SetBackground unpacks
 * a 12-bit background. Each float result becomes a byte through RoundEven.
 */
#include "runtime/display/colour_table.h"

#include <cmath>

namespace zelk {

namespace {

constexpr TRgb kShade0[TColourTable::kBaseColours] = {
    {80, 80, 77},    {60, 60, 255},  {60, 255, 60},  {61, 255, 255}, {255, 60, 61},   {255, 60, 255},
    {255, 255, 60},  {255, 255, 255}, {120, 120, 120}, {60, 60, 160}, {20, 160, 60},  {160, 255, 160},
    {130, 80, 50},   {255, 180, 180}, {255, 140, 16}, {255, 255, 180}};

// Fixed colours 16..31; 32..42 start black.
constexpr TRgb kFixed[16] = {{0, 0, 0},       {60, 60, 255},   {60, 240, 60},   {60, 240, 240},
                             {240, 60, 60},   {240, 60, 240},  {240, 240, 60},  {255, 255, 255},
                             {120, 120, 120}, {10, 10, 100},   {10, 100, 60},   {120, 200, 120},
                             {130, 80, 50},   {240, 160, 160}, {240, 120, 20},  {240, 240, 160}};

// Keeps only the low 8 bits, so 256 becomes 0 and -1 becomes 255.
uint8_t Low8(int32_t v) { return static_cast<uint8_t>(v & 0xff); }

// Nearest integer, ties to even; beyond the 32-bit range the nearest limit, NaN 0 (the rule of
// every float-to-integer conversion of a run).
int32_t RoundEven(double v) {
  const double r = std::rint(v);
  if (std::isnan(r)) return 0;
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

}  // namespace

void TColourTable::ResetTable() {
  for (int c = 0; c < kBaseColours; ++c) {
    for (int h = 0; h < kShades; ++h) {
      // Each shade is darker by 1/26. For example, shade 13 of {80, 80, 77} has f = 0.5 and gives
      // 40, 40, 38, because 38.5 rounds to even.
      double f = 1.0 - h / 26.0;
      const TRgb& s = kShade0[c];
      entries_[static_cast<size_t>(c * kShades + h)] = {static_cast<uint8_t>(RoundEven(s.r * f)),
                                                        static_cast<uint8_t>(RoundEven(s.g * f)),
                                                        static_cast<uint8_t>(RoundEven(s.b * f))};
    }
  }
  for (int k = kFirstFixed; k < kEntries; ++k) entries_[static_cast<size_t>(k)] = TRgb{};
  for (int i = 0; i < 16; ++i) entries_[static_cast<size_t>(kFirstFixed + i)] = kFixed[i];
}

void TColourTable::SetColour(int32_t n, int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1) {
  if (n == -1) {
    entries_[kBackground] = {Low8(r0), Low8(g0), Low8(b0)};
  } else if (n >= 0 && n < kBaseColours) {
    auto ramp = [](int32_t start, int32_t end, int h) {
      // The multiply is done unsigned so it wraps instead of overflowing. The ramp runs from start
      // at h = 0 to end at h = 12; for example, start 240, end 0 and h = 3 give 240 - 720 / 12 =
      // 180.
      int32_t product = static_cast<int32_t>(static_cast<uint32_t>(h) * static_cast<uint32_t>(start - end));
      int32_t v = RoundEven(start - product / 12.0);
      // Only values above 255 are clamped; a negative value keeps its low 8 bits through Low8.
      if (v > 255) v = 255;
      return Low8(v);
    };
    for (int h = 0; h < kShades; ++h)
      entries_[static_cast<size_t>(n * kShades + h)] = {ramp(r0, r1, h), ramp(g0, g1, h), ramp(b0, b1, h)};
  } else if (n >= 16 && n <= 42) {
    entries_[static_cast<size_t>(n + 192)] = {Low8(r0), Low8(g0), Low8(b0)};
  }
  // Any other n changes nothing (the table is never written outside its entries).
}

void TColourTable::SetBackground(int32_t rgb12) {
  // Each 4-bit field moves to the high nibble of its byte, so 0x3A7 gives 0x30, 0xA0 and 0x70.
  entries_[kBackground] = {static_cast<uint8_t>((rgb12 >> 4) & 0xf0), static_cast<uint8_t>(rgb12 & 0xf0),
                           static_cast<uint8_t>((rgb12 << 4) & 0xf0)};
}

}  // namespace zelk
