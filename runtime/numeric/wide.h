// 128-bit unsigned integers for the exact arithmetic of the numeric library: GCC and Clang
// have them on every target we build for (x86-64, aarch64, wasm32).
#pragma once

#include <bit>
#include <cstdint>

#if !defined(__SIZEOF_INT128__)
#error "the numeric library needs a compiler with unsigned __int128"
#endif

namespace zelk {

using U128 = unsigned __int128;

constexpr uint64_t High64(U128 v) { return static_cast<uint64_t>(v >> 64); }
constexpr uint64_t Low64(U128 v) { return static_cast<uint64_t>(v); }
constexpr U128 Make128(uint64_t high, uint64_t low) { return static_cast<U128>(high) << 64 | low; }

// Leading zero bits of a nonzero value.
constexpr int Clz128(U128 v) {
  return High64(v) != 0 ? std::countl_zero(High64(v)) : 64 + std::countl_zero(Low64(v));
}

// The high 128 bits of the 256-bit product a * b, truncated (the three partial products that
// reach them; the carry out of the low * low product is left out, so the result is at most 1
// below the exact floor).
constexpr U128 MulHigh(U128 a, U128 b) {
  const U128 hh = static_cast<U128>(High64(a)) * High64(b);
  const U128 hl = static_cast<U128>(High64(a)) * Low64(b);
  const U128 lh = static_cast<U128>(Low64(a)) * High64(b);
  const U128 middle = (hl >> 64) + (lh >> 64) + ((static_cast<U128>(Low64(hl)) + Low64(lh)) >> 64);
  return hh + middle;
}

// v >> shift for any shift (0 beyond 127), with the bits shifted out ORed into bit 0, so that
// a rounding decision made later still sees that the value was not exact.
constexpr U128 ShiftRightJam(U128 v, int shift) {
  if (shift <= 0) return v;
  if (shift >= 128) return v != 0 ? 1 : 0;
  const U128 lost = v & ((static_cast<U128>(1) << shift) - 1);
  return (v >> shift) | (lost != 0 ? 1 : 0);
}

}  // namespace zelk
