// ExtendedDot: a sum of products of doubles formed in Extended and rounded to double,
//
//   static_cast<double>(Extended(a[0]) * b[0] + Extended(a[1]) * b[1] + ... + Extended(a[n-1]) * b[n-1])
//
// (every product and every partial sum, left to right, rounded to 64 bits), the form of the
// world's matrix and quaternion products. With the hardware format it is exactly that. With the
// software format the double result is first decided in double-double arithmetic
// (ExtendedDotInDouble), and only a sum too close to a rounding tie for that, or outside its
// range, is formed in Extended: the same result at a fraction of the cost.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/numeric/extended.h"

namespace zelk {

// The Extended form, always.
template <size_t N>
double ExtendedDotExact(const std::array<double, N>& a, const std::array<double, N>& b) {
  Extended sum = Extended(a[0]) * b[0];
  for (size_t i = 1; i < N; ++i) sum += Extended(a[i]) * b[i];
  return static_cast<double>(sum);
}

// The double-double decision, for N = 2, 3, 4: true, with the result of ExtendedDotExact in
// result, when the exact sum lies further from every rounding tie of double than both its
// double-double value's and the Extended form's errors; false otherwise (then result is
// unspecified).
template <size_t N>
bool ExtendedDotInDouble(const std::array<double, N>& a, const std::array<double, N>& b, double& result);

template <size_t N>
double ExtendedDot(const std::array<double, N>& a, const std::array<double, N>& b) {
#if !defined(ZELK_HARDWARE_EXTENDED)
  double result;
  if (ExtendedDotInDouble(a, b, result)) return result;
#endif
  return ExtendedDotExact(a, b);
}

extern template bool ExtendedDotInDouble<2>(const std::array<double, 2>&, const std::array<double, 2>&, double&);
extern template bool ExtendedDotInDouble<3>(const std::array<double, 3>&, const std::array<double, 3>&, double&);
extern template bool ExtendedDotInDouble<4>(const std::array<double, 4>&, const std::array<double, 4>&, double&);

}  // namespace zelk
