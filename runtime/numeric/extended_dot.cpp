#include "runtime/numeric/extended_dot.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace zelk {

namespace {

// a + b = hi + lo exactly.
struct Pair {
  double hi, lo;
};

// a * b = p + e exactly (Dekker's product: each factor split into halves of 26 bits, whose
// products are exact), for |a|, |b| < 2^996 and a product of 0 or above 2^-900 in magnitude
// (no partial product underflows). Needs every operation rounded to double once, which
// -ffp-contract=off keeps.
Pair TwoProduct(double a, double b) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = kSplit * a, ah = ca - (ca - a), al = a - ah;
  const double cb = kSplit * b, bh = cb - (cb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// a + b = s + e exactly (Knuth's sum), for any finite a, b whose sum does not overflow.
Pair TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

}  // namespace

// The sum in double-double (Ogita, Rump and Oishi's Dot2): (p, s) with p + s within
// gamma_N^2 * A of the exact sum, A the sum of |products| (gamma_N = N u / (1 - N u), u = 2^-53:
// below 2^-101 A for N <= 4). Then m = p + s rounded and err = p + s - m exactly. The Extended
// form rounds each of N products and N - 1 sums to 64 bits, within N 2^-64 A of the exact sum
// in all (every partial sum is at most A). So the Extended sum lies within |err| + N 2^-64 A
// (plus the 2^-101 A, folded into the margin) of m, and when that is less than half the gap from
// m to its nearer neighbour, it rounds to m.
template <size_t N>
bool ExtendedDotInDouble(const std::array<double, N>& a, const std::array<double, N>& b, double& result) {
  static_assert(N >= 2 && N <= 4);
  double p = 0, s = 0, magnitude = 0;
  for (size_t i = 0; i < N; ++i) {
    const Pair product = TwoProduct(a[i], b[i]);
    const double size = std::fabs(product.hi);
    // In range (false for NaN and infinity too): a product is 0 only when a factor is.
    if (!(std::fabs(a[i]) < 0x1p996 && std::fabs(b[i]) < 0x1p996 && (size > 0x1p-900 || a[i] == 0 || b[i] == 0)))
      return false;
    magnitude += size;
    if (i == 0) {
      p = product.hi;
      s = product.lo;
    } else {
      const Pair sum = TwoSum(p, product.hi);
      p = sum.hi;
      s += sum.lo + product.lo;
    }
  }
  if (!(magnitude < 0x1p1000)) return false;
  const Pair rounded = TwoSum(p, s);
  const double m = rounded.hi;
  const double am = std::fabs(m);
  if (!(am >= 0x1p-960)) return false;  // zero, or near double's denormals
  // Half the distance to the nearer neighbour: a quarter of the last place below a power of two.
  const uint64_t bits = std::bit_cast<uint64_t>(am);
  const double ulp = std::bit_cast<double>((bits & (uint64_t{0x7ff} << 52)) - (uint64_t{52} << 52));
  const double halfGap = (bits & ((uint64_t{1} << 52) - 1)) == 0 ? ulp / 4 : ulp / 2;
  const double bound = magnitude * (N * 0x1p-64 * (1 + 0x1p-20));
  if (!(std::fabs(rounded.lo) + bound < halfGap)) return false;
  result = m;
  return true;
}

template bool ExtendedDotInDouble<2>(const std::array<double, 2>&, const std::array<double, 2>&, double&);
template bool ExtendedDotInDouble<3>(const std::array<double, 3>&, const std::array<double, 3>&, double&);
template bool ExtendedDotInDouble<4>(const std::array<double, 4>&, const std::array<double, 4>&, double&);

}  // namespace zelk
