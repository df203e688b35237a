// SoftExtended: the 80-bit extended format of the x87 in software, bit for bit. A value is a
// sign, a 15-bit exponent (bias 16383) and a 64-bit significand whose top bit (the integer bit)
// is explicit:
//
//   79  78        64 63 62                                 0
//   [s][ exponent   ][i][ fraction                         ]
//
//   exponent 1..32766, i = 1   normal:    (-1)^s * significand * 2^(exponent - 16383 - 63)
//   exponent 0                 zero (significand 0) or denormal: significand * 2^(1 - 16383 - 63)
//   exponent 32767, i = 1      infinity (fraction 0) or NaN (quiet when fraction bit 62 is set)
//
// Every operation rounds its exact result once to 64 significant bits, to nearest with ties to
// even (the x87's default control word), with gradual underflow to denormals and overflow to
// infinity. Invalid operations (0/0, inf - inf, 0 * inf, inf / inf, sqrt of a negative,
// fmod(inf, y), fmod(x, 0)) give the x87's default NaN (sign set, significand 0xC000...0); a NaN
// operand is passed on quietened, and of two NaN operands the quiet one, else the one with the
// larger significand, wins. Encodings the x87 rejects as invalid operands (an unnormal: exponent
// 1..32766 with i = 0; a pseudo-infinity or pseudo-NaN: exponent 32767 with i = 0) give the
// default NaN; a pseudo-denormal (exponent 0, i = 1) is read as a denormal, as the x87 reads it.
// None of these are ever produced.
#pragma once

#include <cfloat>
#include <concepts>
#include <cstdint>
#include <limits>

#include "runtime/numeric/wide.h"

// The C++ long double is the x87 format (x86-64 Linux): conversions to and from it are bit copies.
#if defined(__x86_64__) && LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384
#define ZELK_LONG_DOUBLE_IS_X87 1
#endif

namespace zelk {

template <class T>
concept WholeNumber = std::integral<T> && !std::same_as<T, bool>;

class SoftExtended {
 public:
  static constexpr int kBias = 16383;
  static constexpr uint16_t kExponentMask = 0x7fff;
  static constexpr uint16_t kSignBit = 0x8000;
  static constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
  static constexpr uint64_t kQuietBit = uint64_t{1} << 62;

  constexpr SoftExtended() = default;
  // Exact conversions.
  constexpr SoftExtended(double v) : SoftExtended(FromDouble(v)) {}
  template <WholeNumber T>
  constexpr SoftExtended(T v) : SoftExtended(std::is_signed_v<T> ? FromInt64(static_cast<int64_t>(v))
                                                                  : FromUInt64(static_cast<uint64_t>(v))) {}
#if defined(ZELK_LONG_DOUBLE_IS_X87)
  SoftExtended(long double v);
#else
  // A long double of another format would pass through double unnoticed.
  SoftExtended(long double v) = delete;
#endif

  static constexpr SoftExtended FromBits(uint16_t signExponent, uint64_t significand) {
    SoftExtended r;
    r.se_ = signExponent;
    r.sig_ = significand;
    return r;
  }
  // (-1)^negative * m * 2^(exponent - 127), rounded once (to nearest, ties to even); bits of
  // the exact value below m are summed up by sticky (true: the value is a little above m).
  static constexpr SoftExtended Round(bool negative, int32_t exponent, U128 m, bool sticky = false);
  // The default NaN of an invalid operation.
  static constexpr SoftExtended DefaultNaN() { return FromBits(0xffff, kIntegerBit | kQuietBit); }
  static constexpr SoftExtended Infinity(bool negative) {
    return FromBits(static_cast<uint16_t>((negative ? kSignBit : 0) | kExponentMask), kIntegerBit);
  }

  constexpr uint16_t SignExponent() const { return se_; }
  constexpr uint64_t Significand() const { return sig_; }
  constexpr bool SignBit() const { return (se_ & kSignBit) != 0; }
  constexpr bool IsNaN() const { return (se_ & kExponentMask) == kExponentMask && (sig_ << 1) != 0; }
  constexpr bool IsInf() const { return (se_ & kExponentMask) == kExponentMask && sig_ == kIntegerBit; }
  constexpr bool IsZero() const { return (se_ & kExponentMask) == 0 && sig_ == 0; }

  // Rounded to double (to nearest, ties to even, double's own denormals and overflow).
  explicit operator double() const { return ToDouble(); }
  double ToDouble() const;
  // Towards zero, like a C++ cast; a NaN or a value outside T's range gives T's least value
  // (the x87's "integer indefinite").
  template <WholeNumber T>
    requires std::is_signed_v<T>
  explicit operator T() const {
    const int64_t v = ToInt64();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::min();
    return static_cast<T>(v);
  }
  int64_t ToInt64() const;
#if defined(ZELK_LONG_DOUBLE_IS_X87)
  long double ToLongDouble() const;
#endif

  constexpr SoftExtended operator-() const { return FromBits(se_ ^ kSignBit, sig_); }
  friend SoftExtended operator+(SoftExtended a, SoftExtended b) { return Add(a, b, false); }
  friend SoftExtended operator-(SoftExtended a, SoftExtended b) { return Add(a, b, true); }
  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator/(SoftExtended a, SoftExtended b);
  SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  enum class Order { kLess, kEqual, kGreater, kUnordered };
  static Order Compare(SoftExtended a, SoftExtended b);
  friend bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == Order::kEqual; }
  friend bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) == Order::kLess; }
  friend bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) == Order::kGreater; }
  friend bool operator<=(SoftExtended a, SoftExtended b) {
    const Order o = Compare(a, b);
    return o == Order::kLess || o == Order::kEqual;
  }
  friend bool operator>=(SoftExtended a, SoftExtended b) {
    const Order o = Compare(a, b);
    return o == Order::kGreater || o == Order::kEqual;
  }

  friend SoftExtended Sqrt(SoftExtended a);
  friend constexpr SoftExtended Abs(SoftExtended a) { return FromBits(a.se_ & kExponentMask, a.sig_); }
  // The nearest integral value, ties to even (x87 frndint); zeros and the sign of a value
  // rounding to zero are kept.
  friend SoftExtended RoundToIntegral(SoftExtended a);
  // The integral part, towards zero.
  friend SoftExtended TruncToIntegral(SoftExtended a);
  // a - n * b for the integer n = trunc(a / b), exactly (sign of a).
  friend SoftExtended Fmod(SoftExtended a, SoftExtended b);

  static constexpr SoftExtended FromDouble(double v);
  static constexpr SoftExtended FromInt64(int64_t v);
  static constexpr SoftExtended FromUInt64(uint64_t v);

  // The value of a decimal literal ("0.4187", "1e-12", "2147483647.5"), rounded once; at most
  // 38 significant digits and a decimal exponent of magnitude at most 38.
  static consteval SoftExtended ParseDecimal(const char* text);

 private:
  static SoftExtended Add(SoftExtended a, SoftExtended b, bool subtract);

  uint64_t sig_ = 0;
  uint16_t se_ = 0;
};

constexpr SoftExtended SoftExtended::FromUInt64(uint64_t v) {
  if (v == 0) return SoftExtended{};
  const int shift = std::countl_zero(v);
  return FromBits(static_cast<uint16_t>(kBias + 63 - shift), v << shift);
}

constexpr SoftExtended SoftExtended::FromInt64(int64_t v) {
  const bool negative = v < 0;
  SoftExtended r = FromUInt64(negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  return negative ? -r : r;
}

constexpr SoftExtended SoftExtended::FromDouble(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  const uint16_t sign = (bits >> 63) != 0 ? kSignBit : 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (exponent == 0x7ff) {
    // Loading a signalling NaN quietens it.
    return FromBits(sign | kExponentMask, fraction == 0 ? kIntegerBit : kIntegerBit | kQuietBit | fraction << 11);
  }
  if (exponent == 0) {
    if (fraction == 0) return FromBits(sign, 0);
    const int shift = std::countl_zero(fraction);
    return FromBits(static_cast<uint16_t>(sign | (kBias - 1011 - shift)), fraction << shift);
  }
  return FromBits(static_cast<uint16_t>(sign | (exponent - 1023 + kBias)), kIntegerBit | fraction << 11);
}

constexpr SoftExtended SoftExtended::Round(bool negative, int32_t exponent, U128 m, bool sticky) {
  const uint16_t sign = negative ? kSignBit : 0;
  if (m == 0) return FromBits(sign, 0);
  const int shift = Clz128(m);
  m <<= shift;
  int32_t biased = exponent - shift + kBias;
  if (biased >= kExponentMask) return Infinity(negative);
  if (biased <= 0) {
    // Below the normal range: the denormal's bits, the rest into the sticky bit.
    const int down = 1 - biased;
    if (down >= 128) {
      sticky = sticky || m != 0;
      m = 0;
    } else {
      sticky = sticky || (m << (128 - down)) != 0;
      m >>= down;
    }
    biased = 0;
  }
  uint64_t sig = High64(m);
  const uint64_t rest = Low64(m);
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  if (rest > kHalf || (rest == kHalf && (sticky || (sig & 1) != 0))) {
    if (++sig == 0) {
      sig = kIntegerBit;
      if (++biased >= kExponentMask) return Infinity(negative);
    }
  }
  if (biased == 0 && (sig & kIntegerBit) != 0) biased = 1;  // a denormal rounded up to the least normal
  return FromBits(static_cast<uint16_t>(sign | biased), sig);
}

consteval SoftExtended SoftExtended::ParseDecimal(const char* text) {
  // The significant digits into d, the position of the decimal point into e10.
  U128 d = 0;
  int digits = 0, e10 = 0;
  bool point = false;
  const char* p = text;
  for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (point) --e10;
    if (d == 0 && *p == '0') continue;
    if (++digits > 38) throw "more than 38 significant digits";
    d = d * 10 + static_cast<unsigned>(*p - '0');
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int e = 0;
    for (; *p >= '0' && *p <= '9'; ++p) e = e * 10 + (*p - '0');
    e10 += negative ? -e : e;
  }
  if (*p != '\0') throw "not a decimal literal";
  if (d == 0) return SoftExtended{};
  if (e10 > 38 || e10 < -38) throw "decimal exponent out of range";
  U128 power = 1;
  for (int i = 0; i < (e10 < 0 ? -e10 : e10); ++i) power *= 10;
  if (e10 >= 0) {
    if (power > ~static_cast<U128>(0) / d) throw "value out of range";
    return Round(false, 127, d * power);
  }
  // d / 10^k as a binary fraction: the integer part, then one bit at a time until there are
  // 128 significant bits; a nonzero remainder is the sticky bit.
  U128 q = d / power, r = d % power;
  int bits = q == 0 ? 0 : 128 - Clz128(q);
  int exponent = bits - 1;  // weight of q's top bit
  int next = -1;            // weight of the next fraction bit
  while (bits < 128) {
    r <<= 1;
    const bool bit = r >= power;
    if (bit) r -= power;
    if (bits > 0) {
      q = q << 1 | (bit ? 1 : 0);
      ++bits;
    } else if (bit) {
      q = 1;
      bits = 1;
      exponent = next;
    }
    --next;
  }
  return Round(false, exponent, q, r != 0);
}

}  // namespace zelk
