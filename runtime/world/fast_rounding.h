// Rounding in double where a bound on the value's distance from the extended form's is
// known: the step every double fast path of the renderer shares. A value further than its
// bound from every half-integer rounds as the extended value does; any other is left to
// the extended form. The bounds assume IEEE double arithmetic with every operation rounded
// on its own: the build compiles runtime/world with -ffp-contract=off and without fast-math.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__FAST_MATH__)
#error "the renderer's error bounds need IEEE arithmetic: runtime/world must not be built with fast-math"
#endif

namespace zelk {

inline constexpr double kUnit = 0x1p-53;    // a unit in the last place of 1: one rounding, relative
inline constexpr double kRound = 0x1.8p52;  // (v + kRound) - kRound: v to the nearest integer, ties
                                            // to even, for |v| < 2^51
inline constexpr double kSmall = 0x1p30;    // beyond this the fast paths leave a value to the extended form

// Rounds v to the nearest integer (ties to even) into n when |v| < limit (at most 2^31 - 1)
// and v is further than bound from every half-integer, so that any value within bound of v
// rounds the same way. False otherwise (NaN included), n then being of no use.
inline bool RoundClear(double v, double bound, int32_t& n, double limit = kSmall) {
  if (!(std::fabs(v) < limit)) return false;
  const double r = (v + kRound) - kRound;
  n = static_cast<int32_t>(r);
  return std::fabs(std::fabs(v - r) - 0.5) > bound;
}

}  // namespace zelk
