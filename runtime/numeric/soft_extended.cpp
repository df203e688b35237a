#include "runtime/numeric/soft_extended.h"

#include <cstring>
#include <utility>

namespace zelk {

namespace {

using X = SoftExtended;

enum class Kind { kZero, kFinite, kInfinity, kNaN, kInvalid };

// A value taken apart: for kFinite, value = (-1)^negative * sig * 2^(exponent - 63) with the
// top bit of sig set (denormals are normalised here, so exponent may lie below -16382).
struct Parts {
  Kind kind;
  bool negative;
  int32_t exponent;
  uint64_t sig;
};

Parts Unpack(X v) {
  const uint16_t se = v.SignExponent();
  const uint64_t sig = v.Significand();
  const bool negative = (se & X::kSignBit) != 0;
  const int32_t e = se & X::kExponentMask;
  if (e == X::kExponentMask) {
    if ((sig & X::kIntegerBit) == 0) return {Kind::kInvalid, negative, 0, sig};
    return {(sig << 1) == 0 ? Kind::kInfinity : Kind::kNaN, negative, 0, sig};
  }
  if (e == 0) {
    if (sig == 0) return {Kind::kZero, negative, 0, 0};
    const int shift = std::countl_zero(sig);
    return {Kind::kFinite, negative, 1 - X::kBias - shift, sig << shift};
  }
  if ((sig & X::kIntegerBit) == 0) return {Kind::kInvalid, negative, 0, sig};
  return {Kind::kFinite, negative, e - X::kBias, sig};
}

bool IsSignalling(X v) { return (v.Significand() & X::kQuietBit) == 0; }

X Quieten(X v) { return X::FromBits(v.SignExponent(), v.Significand() | X::kQuietBit); }

// The result of an operation with a NaN operand (the x87's rule): the NaN itself, quietened;
// of two NaNs the quiet one, else the one with the larger significand.
X PropagateNaN(X a, X b) {
  const bool aNaN = a.IsNaN(), bNaN = b.IsNaN();
  if (aNaN && bNaN) {
    if (IsSignalling(a) != IsSignalling(b)) return Quieten(IsSignalling(a) ? b : a);
    if (a.Significand() != b.Significand()) return Quieten(a.Significand() > b.Significand() ? a : b);
    return Quieten(a.SignBit() ? b : a);
  }
  return Quieten(aNaN ? a : b);
}

// The finite value of p exactly (its encoding is normalised on the way).
X Exact(const Parts& p) { return X::Round(p.negative, p.exponent, static_cast<U128>(p.sig) << 64); }

}  // namespace

#if defined(ZELK_LONG_DOUBLE_IS_X87)
SoftExtended::SoftExtended(long double v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof v);
  std::memcpy(&sig_, bytes, 8);
  std::memcpy(&se_, bytes + 8, 2);
}

long double SoftExtended::ToLongDouble() const {
  long double v = 0;
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &sig_, 8);
  std::memcpy(bytes + 8, &se_, 2);
  std::memcpy(&v, bytes, sizeof v);
  return v;
}
#endif

SoftExtended SoftExtended::Add(SoftExtended a, SoftExtended b, bool subtract) {
  // Two normal operands (the common case) without taking them apart.
  const uint32_t ea = a.se_ & kExponentMask, eb = b.se_ & kExponentMask;
  if (ea - 1 < kExponentMask - 1 && eb - 1 < kExponentMask - 1 && ((a.sig_ & b.sig_) >> 63) != 0) {
    const bool na = (a.se_ & kSignBit) != 0, nb = ((b.se_ & kSignBit) != 0) != subtract;
    uint64_t sx = a.sig_, sy = b.sig_;
    int32_t ex = static_cast<int32_t>(ea), ey = static_cast<int32_t>(eb);
    bool negative = na;
    if (ex < ey || (ex == ey && sx < sy)) {
      std::swap(sx, sy);
      std::swap(ex, ey);
      negative = nb;
    }
    const int32_t distance = ex - ey;
    // Below a quarter of the larger one's last place (a half of it below a power of two): the
    // larger one is the result.
    if (distance >= 66) return FromBits(static_cast<uint16_t>((negative ? kSignBit : 0) | ex), sx);
    const U128 mx = static_cast<U128>(sx) << 62;
    const U128 my = ShiftRightJam(static_cast<U128>(sy) << 62, distance);
    if (na == nb) return Round(negative, ex - kBias + 2, mx + my);
    const U128 m = mx - my;
    return m == 0 ? FromBits(0, 0) : Round(negative, ex - kBias + 2, m);
  }
  Parts x = Unpack(a), y = Unpack(b);
  if (subtract) y.negative = !y.negative;
  if (x.kind != Kind::kFinite || y.kind != Kind::kFinite) {
    if (x.kind == Kind::kInvalid || y.kind == Kind::kInvalid) return DefaultNaN();
    if (x.kind == Kind::kNaN || y.kind == Kind::kNaN) return PropagateNaN(a, b);
    if (x.kind == Kind::kInfinity) {
      if (y.kind == Kind::kInfinity && x.negative != y.negative) return DefaultNaN();
      return Infinity(x.negative);
    }
    if (y.kind == Kind::kInfinity) return Infinity(y.negative);
    if (x.kind == Kind::kZero && y.kind == Kind::kZero) return FromBits(x.negative && y.negative ? kSignBit : 0, 0);
    return Exact(x.kind == Kind::kZero ? y : x);
  }
  // x is the operand of larger magnitude; the result has its sign.
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.sig < y.sig)) std::swap(x, y);
  // Both significands from bit 125 down, two bits of headroom for the carry; y aligned to x
  // with the bits that fall off kept as a sticky bit 0 (62 guard bits lie above it).
  const U128 mx = static_cast<U128>(x.sig) << 62;
  const U128 my = ShiftRightJam(static_cast<U128>(y.sig) << 62, x.exponent - y.exponent);
  U128 m;
  if (x.negative == y.negative) {
    m = mx + my;
  } else {
    m = mx - my;
    if (m == 0) return FromBits(0, 0);  // exact cancellation: +0 when rounding to nearest
  }
  return Round(x.negative, x.exponent + 2, m);
}

SoftExtended operator*(SoftExtended a, SoftExtended b) {
  // Two normal operands without taking them apart: sig * sig lies in [2^126, 2^128).
  const uint32_t ea = a.se_ & X::kExponentMask, eb = b.se_ & X::kExponentMask;
  if (ea - 1 < X::kExponentMask - 1 && eb - 1 < X::kExponentMask - 1 && ((a.sig_ & b.sig_) >> 63) != 0) {
    const bool negative = ((a.se_ ^ b.se_) & X::kSignBit) != 0;
    return X::Round(negative, static_cast<int32_t>(ea + eb) - 2 * X::kBias + 1, static_cast<U128>(a.sig_) * b.sig_);
  }
  const Parts x = Unpack(a), y = Unpack(b);
  const bool negative = x.negative != y.negative;
  if (x.kind != Kind::kFinite || y.kind != Kind::kFinite) {
    if (x.kind == Kind::kInvalid || y.kind == Kind::kInvalid) return X::DefaultNaN();
    if (x.kind == Kind::kNaN || y.kind == Kind::kNaN) return PropagateNaN(a, b);
    if (x.kind == Kind::kInfinity || y.kind == Kind::kInfinity) {
      if (x.kind == Kind::kZero || y.kind == Kind::kZero) return X::DefaultNaN();
      return X::Infinity(negative);
    }
    return X::FromBits(negative ? X::kSignBit : 0, 0);
  }
  // sig * sig lies in [2^126, 2^128).
  return X::Round(negative, x.exponent + y.exponent + 1, static_cast<U128>(x.sig) * y.sig);
}

SoftExtended operator/(SoftExtended a, SoftExtended b) {
  const Parts x = Unpack(a), y = Unpack(b);
  const bool negative = x.negative != y.negative;
  if (x.kind != Kind::kFinite || y.kind != Kind::kFinite) {
    if (x.kind == Kind::kInvalid || y.kind == Kind::kInvalid) return X::DefaultNaN();
    if (x.kind == Kind::kNaN || y.kind == Kind::kNaN) return PropagateNaN(a, b);
    if (x.kind == Kind::kInfinity) return y.kind == Kind::kInfinity ? X::DefaultNaN() : X::Infinity(negative);
    if (y.kind == Kind::kInfinity) return X::FromBits(negative ? X::kSignBit : 0, 0);
    if (y.kind == Kind::kZero) return x.kind == Kind::kZero ? X::DefaultNaN() : X::Infinity(negative);
    return X::FromBits(negative ? X::kSignBit : 0, 0);
  }
  // q = sig_x * 2^64 / sig_y has 64 or 65 bits; one more quotient bit from the remainder and
  // the rest as the sticky bit.
  const U128 n = static_cast<U128>(x.sig) << 64;
  const U128 q = n / y.sig;
  U128 r = (n - q * y.sig) << 1;
  const bool bit = r >= y.sig;
  if (bit) r -= y.sig;
  // value = (2q + bit) * 2^(x.exponent - y.exponent - 65)
  return X::Round(negative, x.exponent - y.exponent + 62, q << 1 | (bit ? 1 : 0), r != 0);
}

SoftExtended Sqrt(SoftExtended a) {
  const Parts x = Unpack(a);
  if (x.kind == Kind::kInvalid) return X::DefaultNaN();
  if (x.kind == Kind::kNaN) return Quieten(a);
  if (x.kind == Kind::kZero) return a;
  if (x.negative) return X::DefaultNaN();
  if (x.kind == Kind::kInfinity) return a;
  // value = n * 2^(2h) with n = sig * 2^64 (x.exponent odd) or sig * 2^63 (even), so that
  // the root of n has 64 bits.
  const bool odd = (x.exponent & 1) != 0;
  const U128 n = static_cast<U128>(x.sig) << (odd ? 64 : 63);
  const int32_t half = (x.exponent - (odd ? 127 : 126)) / 2;
  // Integer square root: the double estimate (within 2^11 of the root, which lies in
  // [2^63, 2^64)), one Newton step (within 1), then the exact correction.
  const double estimate = __builtin_sqrt(static_cast<double>(n));
  uint64_t root = estimate >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(estimate);
  const U128 newton = (static_cast<U128>(root) + n / root) >> 1;
  root = newton > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(newton);
  while (static_cast<U128>(root) * root > n) --root;
  while (root != UINT64_MAX && static_cast<U128>(root + 1) * (root + 1) <= n) ++root;
  const U128 rest = n - static_cast<U128>(root) * root;
  // The root's fraction is above 1/2 exactly when rest > root (it is never exactly 1/2).
  const uint64_t below = rest == 0 ? 0 : rest > root ? (uint64_t{1} << 63) + 1 : 1;
  return X::Round(false, half + 63, static_cast<U128>(root) << 64 | below);
}

SoftExtended::Order SoftExtended::Compare(SoftExtended a, SoftExtended b) {
  const Parts x = Unpack(a), y = Unpack(b);
  if (x.kind == Kind::kNaN || y.kind == Kind::kNaN || x.kind == Kind::kInvalid || y.kind == Kind::kInvalid)
    return Order::kUnordered;
  if (x.kind == Kind::kZero && y.kind == Kind::kZero) return Order::kEqual;
  // Magnitude rank: zero, finite by (exponent, significand), infinity.
  auto above = [](const Parts& p, const Parts& q) {  // |p| > |q|
    if (p.kind != q.kind) return static_cast<int>(p.kind) > static_cast<int>(q.kind);
    if (p.kind != Kind::kFinite) return false;
    return p.exponent != q.exponent ? p.exponent > q.exponent : p.sig > q.sig;
  };
  const bool xNeg = x.negative && x.kind != Kind::kZero, yNeg = y.negative && y.kind != Kind::kZero;
  if (xNeg != yNeg) return xNeg ? Order::kLess : Order::kGreater;
  if (above(x, y)) return xNeg ? Order::kLess : Order::kGreater;
  if (above(y, x)) return xNeg ? Order::kGreater : Order::kLess;
  return Order::kEqual;
}

namespace {

enum class ToIntegral { kNearestEven, kTowardZero };

X Integral(X a, ToIntegral mode) {
  const Parts x = Unpack(a);
  if (x.kind == Kind::kInvalid) return X::DefaultNaN();
  if (x.kind == Kind::kNaN) return Quieten(a);
  if (x.kind != Kind::kFinite || x.exponent >= 63) return x.kind == Kind::kFinite ? Exact(x) : a;
  const X zero = X::FromBits(x.negative ? X::kSignBit : 0, 0);
  if (x.exponent < -1) return zero;  // |a| < 1/2
  uint64_t whole;
  if (x.exponent == -1) {  // 1/2 <= |a| < 1
    whole = mode == ToIntegral::kNearestEven && x.sig != X::kIntegerBit ? 1 : 0;
  } else {
    const int fractionBits = 63 - x.exponent;
    whole = fractionBits == 0 ? x.sig : x.sig >> fractionBits;
    if (mode == ToIntegral::kNearestEven && fractionBits > 0) {
      const uint64_t fraction = x.sig & ((uint64_t{1} << fractionBits) - 1);
      const uint64_t half = uint64_t{1} << (fractionBits - 1);
      if (fraction > half || (fraction == half && (whole & 1) != 0)) ++whole;
    }
  }
  if (whole == 0) return zero;
  const X magnitude = X::FromUInt64(whole);
  return x.negative ? -magnitude : magnitude;
}

}  // namespace

SoftExtended RoundToIntegral(SoftExtended a) { return Integral(a, ToIntegral::kNearestEven); }

SoftExtended TruncToIntegral(SoftExtended a) { return Integral(a, ToIntegral::kTowardZero); }

SoftExtended Fmod(SoftExtended a, SoftExtended b) {
  const Parts x = Unpack(a), y = Unpack(b);
  if (x.kind == Kind::kInvalid || y.kind == Kind::kInvalid) return X::DefaultNaN();
  if (x.kind == Kind::kNaN || y.kind == Kind::kNaN) return PropagateNaN(a, b);
  if (x.kind == Kind::kInfinity || y.kind == Kind::kZero) return X::DefaultNaN();
  if (x.kind == Kind::kZero || y.kind == Kind::kInfinity) return x.kind == Kind::kZero ? a : Exact(x);
  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.sig < y.sig)) return Exact(x);
  // With both in units of 2^(y.exponent - 63): x.sig * 2^(x.exponent - y.exponent) mod y.sig,
  // up to 64 bits of the shift at a time.
  uint64_t r = x.sig % y.sig;
  for (int32_t shift = x.exponent - y.exponent; shift > 0 && r != 0;) {
    const int step = shift > 64 ? 64 : shift;
    r = static_cast<uint64_t>((static_cast<U128>(r) << step) % y.sig);
    shift -= step;
  }
  if (r == 0) return X::FromBits(x.negative ? X::kSignBit : 0, 0);
  return X::Round(x.negative, y.exponent, static_cast<U128>(r) << 64);
}

double SoftExtended::ToDouble() const {
  const Parts x = Unpack(*this);
  const uint64_t sign = x.negative ? uint64_t{1} << 63 : 0;
  constexpr uint64_t kInfinityBits = uint64_t{0x7ff} << 52;
  switch (x.kind) {
    case Kind::kZero: return std::bit_cast<double>(sign);
    case Kind::kInfinity: return std::bit_cast<double>(sign | kInfinityBits);
    case Kind::kInvalid: return static_cast<double>(DefaultNaN());
    case Kind::kNaN:  // the payload's top bits; a signalling NaN is quietened
      return std::bit_cast<double>(sign | kInfinityBits | uint64_t{1} << 51 | ((sig_ >> 11) & ((uint64_t{1} << 52) - 1)));
    case Kind::kFinite: break;
  }
  // Keep 53 bits of the significand for a normal double, fewer for a denormal one; the rest
  // decides the rounding.
  const int32_t drop = x.exponent >= -1022 ? 11 : 11 + (-1022 - x.exponent);
  uint64_t kept = 0;
  bool up = false;
  if (drop <= 64) {
    const U128 m = static_cast<U128>(x.sig) << 64;
    const int at = 64 + drop;  // the first bit kept
    kept = at >= 128 ? 0 : static_cast<uint64_t>(m >> at);
    const U128 rest = at >= 128 ? m : m & ((static_cast<U128>(1) << at) - 1);
    const U128 half = static_cast<U128>(1) << (at - 1);
    up = rest > half || (rest == half && (kept & 1) != 0);
  }
  if (up) ++kept;
  uint64_t bits;
  if (x.exponent >= -1022) {
    int32_t e = x.exponent;
    if (kept == uint64_t{1} << 53) {
      kept >>= 1;
      ++e;
    }
    if (e > 1023) return std::bit_cast<double>(sign | kInfinityBits);
    bits = static_cast<uint64_t>(e + 1023) << 52 | (kept & ((uint64_t{1} << 52) - 1));
  } else {
    bits = kept;  // a denormal, or the least normal when the rounding carried into bit 52
  }
  return std::bit_cast<double>(sign | bits);
}

int64_t SoftExtended::ToInt64() const {
  const Parts x = Unpack(*this);
  if (x.kind == Kind::kZero) return 0;
  if (x.kind != Kind::kFinite) return INT64_MIN;
  if (x.exponent < 0) return 0;
  if (x.exponent >= 63) return INT64_MIN;  // out of range, or exactly -2^63
  const uint64_t whole = x.sig >> (63 - x.exponent);
  return x.negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
}

}  // namespace zelk
