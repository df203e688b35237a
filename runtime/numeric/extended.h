// Extended: the 80-bit extended precision in which the world forms its sums of products and
// its exact fallbacks. On x86-64 it is the hardware's long double (HardExtended, no cost);
// elsewhere, or when the build sets ZELK_SOFT_EXTENDED, it is SoftExtended, the same format in
// software, equal to the hardware bit for bit. Both have one interface:
//
//   Extended(v)               from double or an integer, exactly
//   + - * /, unary -, += ...  one rounding to 64 bits each, to nearest with ties to even
//   == < <= > >=              false when a NaN takes part
//   static_cast<double>(x)    rounded to nearest; static_cast<int64_t>(x) towards zero
//   Sqrt Abs RoundToIntegral TruncToIntegral Fmod IsNaN
//   1.402_ext                 a decimal constant rounded once to the format
//
// Code that needs extended precision names Extended and nothing else, so every build computes
// the same bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/numeric/soft_extended.h"

#if defined(ZELK_LONG_DOUBLE_IS_X87) && !defined(ZELK_SOFT_EXTENDED)
#define ZELK_HARDWARE_EXTENDED 1
#endif

namespace zelk {

#if defined(ZELK_LONG_DOUBLE_IS_X87)
// The x87's long double behind the same interface as SoftExtended.
class HardExtended {
 public:
  constexpr HardExtended() = default;
  constexpr HardExtended(double v) : v_(v) {}
  constexpr HardExtended(long double v) : v_(v) {}
  template <WholeNumber T>
  constexpr HardExtended(T v) : v_(static_cast<long double>(v)) {}
  explicit HardExtended(SoftExtended v) : v_(v.ToLongDouble()) {}

  constexpr long double Raw() const { return v_; }
  SoftExtended Soft() const { return SoftExtended(v_); }

  explicit constexpr operator double() const { return static_cast<double>(v_); }
  // Towards zero; a NaN or a value outside T's range gives T's least value, as SoftExtended.
  template <WholeNumber T>
    requires std::is_signed_v<T>
  explicit constexpr operator T() const {
    constexpr long double kBelow = static_cast<long double>(std::numeric_limits<T>::min()) - 1;
    constexpr long double kAbove = static_cast<long double>(std::numeric_limits<T>::max()) + 1;
    if (!(v_ > kBelow && v_ < kAbove)) return std::numeric_limits<T>::min();
    return static_cast<T>(v_);
  }

  constexpr HardExtended operator-() const { return -v_; }
  friend constexpr HardExtended operator+(HardExtended a, HardExtended b) { return a.v_ + b.v_; }
  friend constexpr HardExtended operator-(HardExtended a, HardExtended b) { return a.v_ - b.v_; }
  friend constexpr HardExtended operator*(HardExtended a, HardExtended b) { return a.v_ * b.v_; }
  friend constexpr HardExtended operator/(HardExtended a, HardExtended b) { return a.v_ / b.v_; }
  constexpr HardExtended& operator+=(HardExtended b) { return *this = *this + b; }
  constexpr HardExtended& operator-=(HardExtended b) { return *this = *this - b; }
  constexpr HardExtended& operator*=(HardExtended b) { return *this = *this * b; }
  constexpr HardExtended& operator/=(HardExtended b) { return *this = *this / b; }
  friend constexpr bool operator==(HardExtended a, HardExtended b) { return a.v_ == b.v_; }
  friend constexpr bool operator<(HardExtended a, HardExtended b) { return a.v_ < b.v_; }
  friend constexpr bool operator>(HardExtended a, HardExtended b) { return a.v_ > b.v_; }
  friend constexpr bool operator<=(HardExtended a, HardExtended b) { return a.v_ <= b.v_; }
  friend constexpr bool operator>=(HardExtended a, HardExtended b) { return a.v_ >= b.v_; }

  friend HardExtended Sqrt(HardExtended a) { return __builtin_sqrtl(a.v_); }
  friend constexpr HardExtended Abs(HardExtended a) { return __builtin_fabsl(a.v_); }
  friend HardExtended RoundToIntegral(HardExtended a) { return __builtin_rintl(a.v_); }
  friend HardExtended TruncToIntegral(HardExtended a) { return __builtin_truncl(a.v_); }
  // Exact by definition (the x87's partial remainder, repeated), so the library's is the one.
  friend HardExtended Fmod(HardExtended a, HardExtended b) { return __builtin_fmodl(a.v_, b.v_); }

 private:
  long double v_ = 0;
};
#endif

#if defined(ZELK_HARDWARE_EXTENDED)
using Extended = HardExtended;
constexpr Extended operator""_ext(long double v) { return Extended(v); }
#else
using Extended = SoftExtended;
consteval Extended operator""_ext(const char* text) { return SoftExtended::ParseDecimal(text); }
#endif

inline bool IsNaN(Extended v) {
#if defined(ZELK_HARDWARE_EXTENDED)
  return std::isnan(v.Raw());
#else
  return v.IsNaN();
#endif
}

// The bits of a value (sign and exponent, significand), the same in either build.
struct ExtendedBits {
  uint16_t signExponent;
  uint64_t significand;
  friend bool operator==(const ExtendedBits&, const ExtendedBits&) = default;
};
inline ExtendedBits BitsOf(Extended v) {
#if defined(ZELK_HARDWARE_EXTENDED)
  const SoftExtended s = v.Soft();
#else
  const SoftExtended s = v;
#endif
  return {s.SignExponent(), s.Significand()};
}
inline Extended FromBits(ExtendedBits b) {
  const SoftExtended s = SoftExtended::FromBits(b.signExponent, b.significand);
#if defined(ZELK_HARDWARE_EXTENDED)
  return HardExtended(s);
#else
  return s;
#endif
}

// (-1)^negative * m * 2^(exponent - 127), rounded once to the format.
inline Extended RoundToExtended(bool negative, int32_t exponent, U128 m, bool sticky = false) {
  const SoftExtended s = SoftExtended::Round(negative, exponent, m, sticky);
#if defined(ZELK_HARDWARE_EXTENDED)
  return HardExtended(s);
#else
  return s;
#endif
}

}  // namespace zelk
