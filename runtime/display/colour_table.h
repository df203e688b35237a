// The colour table shared by the world and the display surfaces: 236 entries of red, green,
// blue. Entries 0..207 are 16 ramps of 13 shades (base colour c, shade h at c*13 + h, shade 0
// brightest); 208..234 the fixed colours 16..42 (colour + 192); 235 the background.
// On 8-bit surfaces entry k is palette index k + 10.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zelk {

struct TRgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

class TColourTable {
 public:
  static constexpr int kEntries = 236;
  static constexpr int kBaseColours = 16;
  static constexpr int kShades = 13;
  static constexpr int kBackground = 235;
  static constexpr int kFirstFixed = 208;  // entry of fixed colour 16

  TColourTable() { ResetTable(); }

  // Loads the initial contents (done whenever a display surface is created).
  void ResetTable();
  // n = -1 background; 0..15 a ramp from (r0,g0,b0) at shade 0 to (r1,g1,b1) at shade 12;
  // 16..42 a fixed colour; any other n changes nothing.
  void SetColour(int32_t n, int32_t r0, int32_t g0, int32_t b0, int32_t r1, int32_t g1, int32_t b1);
  // Background from 12-bit 0xRGB: each hexadecimal digit times 16.
  void SetBackground(int32_t rgb12);
  // Entry k, 0 <= k <= 235; out-of-range k gives black (the table is never read outside).
  TRgb Entry(int32_t k) const { return k >= 0 && k < kEntries ? entries_[static_cast<size_t>(k)] : TRgb{}; }

 private:
  std::array<TRgb, kEntries> entries_{};
};

}  // namespace zelk
