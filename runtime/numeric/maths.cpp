#include "runtime/numeric/maths.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/numeric/wide.h"

namespace zelk {

namespace {

#include "runtime/numeric/maths_constants.inc"

constexpr U128 kOne127 = static_cast<U128>(1) << 127;

// A nonzero value (-1)^negative * m * 2^(exponent - 127) with the top bit of m set (the value
// lies in [2^exponent, 2^(exponent + 1))), or zero (m == 0).
struct Fixed {
  bool negative = false;
  int32_t exponent = 0;
  U128 m = 0;
};

// m * 2^(exponent - 127) for any nonzero m, normalised.
Fixed Normalised(bool negative, int32_t exponent, U128 m) {
  if (m == 0) return {negative, 0, 0};
  const int shift = Clz128(m);
  return {negative, exponent - shift, m << shift};
}

Fixed FromDouble(double x) {  // finite and nonzero
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int e = static_cast<int>(bits >> 52 & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const bool negative = (bits >> 63) != 0;
  if (e == 0) return Normalised(negative, -1074 + 52, static_cast<U128>(fraction) << 75);
  return {negative, e - 1023, static_cast<U128>(fraction | uint64_t{1} << 52) << 75};
}

Fixed FromExtended(Extended x) {  // finite and nonzero
  const ExtendedBits b = BitsOf(x);
  const int e = b.signExponent & SoftExtended::kExponentMask;
  const bool negative = (b.signExponent & SoftExtended::kSignBit) != 0;
  return Normalised(negative, (e == 0 ? 1 : e) - SoftExtended::kBias, static_cast<U128>(b.significand) << 64);
}

// Rounded to the nearest double, ties to even; for values in double's normal range.
double ToDouble(const Fixed& f) {
  uint64_t kept = High64(f.m) >> 11;
  const U128 rest = f.m & ((static_cast<U128>(1) << 75) - 1);
  const U128 half = static_cast<U128>(1) << 74;
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  int32_t e = f.exponent;
  if (kept == uint64_t{1} << 53) {
    kept >>= 1;
    ++e;
  }
  const uint64_t sign = f.negative ? uint64_t{1} << 63 : 0;
  return std::bit_cast<double>(sign | static_cast<uint64_t>(e + 1023) << 52 | (kept & ((uint64_t{1} << 52) - 1)));
}

Extended ToExtended(const Fixed& f) { return RoundToExtended(f.negative, f.exponent, f.m); }

double QuietNaN(double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) | uint64_t{1} << 51); }

// The NaN that SSE2 and the x87 give for an invalid operation (sign set, quiet, no payload).
double DefaultNaN() { return std::bit_cast<double>(uint64_t{0xfff8} << 48); }

// |x| = (quadrant + f) * pi/2 for an integer quadrant (mod 4) and |f| <= 1/2; returns
// r = f * pi/2 with the sign of f (|x|'s sign is the caller's). Payne and Hanek's reduction: of
// |x| * 2/pi, only the bits from weight 2 down matter, so only a window of 320 bits of 2/pi
// is multiplied by the 64-bit significand; the bits of 2/pi below the window change the
// product by less than 2^-252, and the closest any argument of 64 bits comes to a multiple of
// pi/2 leaves far more than 128 significant bits above that.
Fixed Reduce(const Fixed& x, int& quadrant) {
  if (x.exponent < -1 || (x.exponent == -1 && x.m <= kHalfPi127)) {  // |x| <= pi/4
    quadrant = 0;
    return {false, x.exponent, x.m};
  }
  const uint64_t sig = High64(x.m);  // |x| = sig * 2^(exponent - 63): at most 64 bits
  // Bit i of 2/pi (weight 2^-i) adds sig * 2^(exponent - 63 - i): a multiple of 4 for
  // i <= exponent - 65, so the window starts at i = exponent - 64, which the table holds at
  // bit position i + 127 (two zero words first).
  const int32_t start = x.exponent - 64 + 127;
  const int32_t word = start / 64, offset = start % 64;
  uint64_t w[5];
  for (int j = 0; j < 5; ++j) {
    const uint64_t hi = kTwoOverPiBits[word + j], lo = kTwoOverPiBits[word + j + 1];
    w[j] = offset == 0 ? hi : hi << offset | lo >> (64 - offset);
  }
  // p = sig * window, the low 320 bits: bit t of p has weight 2^(t - 318).
  uint64_t p[5];
  U128 carry = 0;
  for (int j = 4; j >= 0; --j) {
    const U128 t = static_cast<U128>(sig) * w[j] + carry;
    p[j] = Low64(t);
    carry = t >> 64;
  }
  quadrant = static_cast<int>(p[0] >> 62);
  p[0] &= (uint64_t{1} << 62) - 1;
  bool negative = false;
  if ((p[0] >> 61) != 0) {  // f >= 1/2: the next quadrant, f - 1
    quadrant += 1;
    negative = true;
    uint64_t borrow = 0;  // p = 2^318 - p
    for (int j = 4; j >= 0; --j) {
      const uint64_t v = p[j];
      p[j] = 0 - v - borrow;
      borrow = (v != 0 || borrow != 0) ? 1 : 0;
    }
    p[0] &= (uint64_t{1} << 62) - 1;
  }
  quadrant &= 3;
  // The leading 128 bits of the fraction.
  int top = 0;
  while (top < 5 && p[top] == 0) ++top;
  if (top >= 3) return {negative, 0, 0};  // cannot happen: more than 190 bits of cancellation
  const int lead = std::countl_zero(p[top]);
  const uint64_t a = p[top], b = p[top + 1], c = p[top + 2];
  U128 f = Make128(a, b);
  if (lead > 0) f = f << lead | c >> (64 - lead);
  // f's top bit is bit (319 - 64 * top - lead) of p, weight 2^(1 - 64 * top - lead).
  const int32_t fExponent = 1 - 64 * top - lead;
  // r = f * pi/2: the product of two values with their top bits at 127 has its top bit at
  // 126 or 127 of MulHigh.
  return Normalised(negative, fExponent + 1, MulHigh(f, kHalfPi127));
}

// z = r^2 in units of 2^-128, for |r| < 1.
U128 Square128(const Fixed& r) {
  const int shift = -(2 * r.exponent + 2);
  if (shift >= 128) return 0;
  return MulHigh(r.m, r.m) >> shift;
}

// 1 - z (c[first] - z (c[first + step] - z (... c[last]))) in units of 2^-127, for z and the
// coefficients c in units of 2^-128 (every partial sum lies in [0, 1)).
template <int kFirst, int kLast, int kStep>
U128 OneMinusSeries(const U128* c, U128 z) {
  U128 p = c[kLast];
  for (int n = kLast - kStep; n >= kFirst; n -= kStep) p = c[n] - MulHigh(z, p);
  return kOne127 - (MulHigh(z, p) >> 1);
}

// sin r and cos r for |r| <= pi/4 (plus rounding): z = r^2 <= 0.617, and the terms left out
// are below z^16 / 32! < 2^-128.
Fixed SinKernel(const Fixed& r) {
  if (r.m == 0) return r;
  const U128 s = OneMinusSeries<3, 33, 2>(kInverseFactorial128, Square128(r));  // sin(r)/r, near 1
  return Normalised(r.negative, r.exponent + 1, MulHigh(r.m, s));
}

Fixed CosKernel(const Fixed& r) {
  const U128 c = OneMinusSeries<2, 32, 2>(kInverseFactorial128, Square128(r));
  return Normalised(false, 0, c);
}

Fixed Negated(Fixed f) {
  f.negative = !f.negative;
  return f;
}

enum class Function { kSin, kCos };

// sin or cos of a finite, nonzero x.
Fixed SinOrCos(Function function, const Fixed& x) {
  int quadrant = 0;
  const Fixed r = Reduce(x, quadrant);
  // sin(q pi/2 + r) and cos(q pi/2 + r) from sin r and cos r; cos is even, sin odd.
  if (function == Function::kCos) quadrant += 1;  // cos(y) = sin(y + pi/2)
  Fixed v = (quadrant & 1) == 0 ? SinKernel(r) : CosKernel(r);
  if ((quadrant & 2) != 0) v = Negated(v);
  if (function == Function::kSin && x.negative) v = Negated(v);
  return v;
}

// 2^128 / d for d = d127 * 2^-127 in (1, 2): Newton's iteration from the double reciprocal
// (53 bits), twice: about 106 and then 126 bits. Each step stays below 1/d.
U128 Reciprocal128(U128 d127) {
  const double estimate = 1.0 / std::bit_cast<double>((uint64_t{1023} << 52) | (High64(d127) << 1 >> 12));
  U128 r = static_cast<U128>(estimate >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(estimate * 0x1p64)) << 64;
  for (int step = 0; step < 2; ++step) {
    const U128 twoMinus = 0 - MulHigh(d127, r);  // (2 - d r) * 2^127
    r = MulHigh(r, twoMinus) << 1;
  }
  return r;
}

// atan(t) * 2^127 for 0 <= t <= 1 given as t * 2^127: atan(t) = atan(c) + atan(d) with c = j/16
// the nearest sixteenth and d = (t - c) / (1 + t c), |d| <= 1/32, where the series needs 13
// terms (d^26 / 27 < 2^-130).
U128 AtanFixed(U128 t) {
  const U128 j = (t + (static_cast<U128>(1) << 122)) >> 123;
  const U128 c = j << 123;
  const bool below = t < c;
  const U128 n = below ? c - t : t - c;
  if (n == 0) return kAtanSixteenths127[j];
  U128 d = n;
  if (j != 0) d = MulHigh(n, Reciprocal128(kOne127 + (MulHigh(t, c) << 1)));
  const U128 z = MulHigh(d, d) << 2;  // d^2 in units of 2^-128
  const U128 a = OneMinusSeries<1, 13, 1>(kInverseOdd128, z);  // atan(d)/d
  const U128 atanD = MulHigh(d, a) << 1;
  return below ? kAtanSixteenths127[j] - atanD : kAtanSixteenths127[j] + atanD;
}

}  // namespace

double Sin(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits >> 52 & 0x7ff) == 0x7ff) return (bits << 12) != 0 ? QuietNaN(x) : DefaultNaN();
  if (std::bit_cast<double>(bits & ~(uint64_t{1} << 63)) < 0x1p-27) return x;  // sin x = x - x^3/6 rounds to x
  return ToDouble(SinOrCos(Function::kSin, FromDouble(x)));
}

double Cos(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  if ((bits >> 52 & 0x7ff) == 0x7ff) return (bits << 12) != 0 ? QuietNaN(x) : DefaultNaN();
  if (std::bit_cast<double>(bits & ~(uint64_t{1} << 63)) < 0x1p-27) return 1;  // 1 - x^2/2 rounds to 1
  return ToDouble(SinOrCos(Function::kCos, FromDouble(x)));
}

namespace {

// The shared special cases: a NaN is passed on quietened, an infinity gives the default NaN.
bool NotFinite(Extended x, Extended& result) {
  if (IsNaN(x)) {
    result = x + x;
    return true;
  }
  if ((BitsOf(x).signExponent & SoftExtended::kExponentMask) == SoftExtended::kExponentMask) {
    result = FromBits({0xffff, SoftExtended::kIntegerBit | SoftExtended::kQuietBit});
    return true;
  }
  return false;
}

}  // namespace

Extended SinExtended(Extended x) {
  Extended special;
  if (NotFinite(x, special)) return special;
  if (Abs(x) < 0x1p-33) return x;  // x - x^3/6 rounds to x
  return ToExtended(SinOrCos(Function::kSin, FromExtended(x)));
}

Extended CosExtended(Extended x) {
  Extended special;
  if (NotFinite(x, special)) return special;
  if (Abs(x) < 0x1p-33) return 1;  // 1 - x^2/2 rounds to 1
  return ToExtended(SinOrCos(Function::kCos, FromExtended(x)));
}

namespace {

// sin r and cos r for |r| <= 0.79 in double: Taylor to r^17 and r^18 (the first term left out
// is below 1e-19), the coefficients (-1)^k / n! rounded, Horner's rule in z = r^2: within 5e-16
// of the exact values.
constexpr double kSinTerms[] = {1 / 355687428096000.0, -1 / 1307674368000.0, 1 / 6227020800.0, -1 / 39916800.0,
                                1 / 362880.0,          -1 / 5040.0,          1 / 120.0,        -1 / 6.0};
constexpr double kCosTerms[] = {-1 / 6402373705728000.0, 1 / 20922789888000.0, -1 / 87178291200.0, 1 / 479001600.0,
                                -1 / 3628800.0,          1 / 40320.0,          -1 / 720.0,         1 / 24.0, -0.5};

double SinQuick(double r) {
  const double z = r * r;
  double p = 0;
  for (const double c : kSinTerms) p = c + z * p;
  return r + r * (z * p);
}

double CosQuick(double r) {
  const double z = r * r;
  double p = 0;
  for (const double c : kCosTerms) p = c + z * p;
  return 1 + z * p;
}

enum class Wave { kSine, kCosine };

int32_t RoundEvenScaled(Wave wave, double x, double scale) {
  auto nearest = [](double v) { return (v + 0x1.8p52) - 0x1.8p52; };  // ties to even, |v| < 2^51
  if (std::fabs(x) < 0x1p23 && std::fabs(scale) <= 0x1p16) {
    // x = k pi/2 + r: pi/2 in three parts, the first two short enough that k times them is exact
    // and x - k P1 exact too (Sterbenz); r is then within 2e-16 of its exact value.
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1, kP1 = 0x1.921fb54p+0, kP2 = 0x1.10b461p-30,
                     kP3 = 0x1.a62633145c06ep-58;
    const double k = nearest(x * kTwoOverPi);
    const double r = ((x - k * kP1) - k * kP2) - k * kP3;
    const int quadrant = static_cast<int>(static_cast<int64_t>(k) & 3) + (wave == Wave::kCosine ? 1 : 0);
    const double s = (quadrant & 1) == 0 ? SinQuick(r) : CosQuick(r);
    const double v = scale * ((quadrant & 2) == 0 ? s : -s);
    const double n = nearest(v);
    // The exact form's scale * Sin(x) is within 2^16 (1e-15 + 2^-53) + 2^-36 < 1e-10 of v.
    if (std::fabs(std::fabs(v - n) - 0.5) > 1e-9) return static_cast<int32_t>(n);
  }
  const double v = scale * (wave == Wave::kSine ? Sin(x) : Cos(x));
  if (std::isnan(v)) return 0;
  if (!(std::fabs(v) < 0x1p31)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(nearest(v));
}

}  // namespace

int32_t RoundEvenScaledSin(double x, double scale) { return RoundEvenScaled(Wave::kSine, x, scale); }

int32_t RoundEvenScaledCos(double x, double scale) { return RoundEvenScaled(Wave::kCosine, x, scale); }

double Atan(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const double magnitude = std::bit_cast<double>(bits & ~(uint64_t{1} << 63));
  if ((bits >> 52 & 0x7ff) == 0x7ff && (bits << 12) != 0) return QuietNaN(x);
  if (magnitude < 0x1p-27) return x;  // atan x = x - x^3/3 rounds to x
  const bool inverted = magnitude > 1;
  const Fixed a = inverted && magnitude == std::numeric_limits<double>::infinity() ? Fixed{} : FromDouble(magnitude);
  U128 t;  // atan's argument in [0, 1], times 2^127
  if (!inverted) {
    if (a.exponent < -5) {
      // Below 1/32: atan(a) = a (1 - a^2/3 + ...), relative to a.
      const U128 s = OneMinusSeries<1, 13, 1>(kInverseOdd128, Square128(a));
      return ToDouble(Normalised(negative, a.exponent + 1, MulHigh(a.m, s)));
    }
    t = a.m >> -a.exponent;
  } else if (a.m == 0) {  // infinity
    t = 0;
  } else {
    // 1/|x| = 2^-e / (m * 2^-127) with m in [1, 2); a power of two inverts exactly.
    const U128 inverse = a.m == kOne127 ? 0 : Reciprocal128(a.m);
    const int32_t shift = 1 + a.exponent;
    if (a.m == kOne127) t = a.exponent >= 127 ? 0 : kOne127 >> a.exponent;
    else t = shift >= 128 ? 0 : inverse >> shift;
  }
  U128 v = AtanFixed(t);
  if (inverted) v = kHalfPi127 - v;  // atan x = pi/2 - atan(1/x)
  return ToDouble(Normalised(negative, 0, v));
}

}  // namespace zelk
