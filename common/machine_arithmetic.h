// The machine's arithmetic on words, exactly as its instructions compute it. The interpreter,
// the reference interpreter and the compiler's constant folding all call these, so a value
// the compiler folds is the value the instruction would have produced at run time.
//
//   words      32-bit two's complement; every sum, difference, product and negation wraps
//              around (2147483647 + 1 = -2147483648)
//   DIV        truncates toward zero (-7 / 2 = -3); a zero divisor has no result (the
//              instruction stops with error 241); -2147483648 / -1 wraps to -2147483648
//   SHL, SHR   shift by B mod 32 (1 << 33 = 2); SHR shifts zeros in (-1 >> 28 = 15)
//   flags      a calculation sets the zero flag for a result of 0 and the negative flag for a
//              negative one; CMP sets those of A - B (wrapped) and keeps A
//   branches   BEQ: zero; BNE: not zero; BGR: neither; BGE, BPL: not negative; BLS, BMI:
//              negative; BLE: either (so after CMP A, B each tests the wrapped difference)
//
// SQRT, SIN, COS and ATAN are not here: they round results of the portable maths in
// runtime/numeric (the same on every build), and the compiler never folds them. The machine
// has no remainder instruction, so there is none here.
#pragma once

#include <cstdint>
#include <optional>

#include "common/instructions.h"

namespace zelk::machine {

constexpr uint32_t Bits(int32_t word) { return static_cast<uint32_t>(word); }
constexpr int32_t Word(uint32_t bits) { return static_cast<int32_t>(bits); }

constexpr int32_t Add(int32_t a, int32_t b) { return Word(Bits(a) + Bits(b)); }
constexpr int32_t Sub(int32_t a, int32_t b) { return Word(Bits(a) - Bits(b)); }
constexpr int32_t Mul(int32_t a, int32_t b) { return Word(Bits(a) * Bits(b)); }
constexpr int32_t Neg(int32_t b) { return Word(0u - Bits(b)); }
constexpr int32_t Not(int32_t b) { return ~b; }
constexpr int32_t And(int32_t a, int32_t b) { return a & b; }
constexpr int32_t Or(int32_t a, int32_t b) { return a | b; }
constexpr int32_t ShiftLeft(int32_t a, int32_t b) { return Word(Bits(a) << (Bits(b) & 31)); }
constexpr int32_t ShiftRight(int32_t a, int32_t b) { return Word(Bits(a) >> (Bits(b) & 31)); }

// Nothing for a zero divisor.
constexpr std::optional<int32_t> Div(int32_t a, int32_t b) {
  if (b == 0) return std::nullopt;
  return b == -1 ? Neg(a) : a / b;  // a / -1 would overflow for -2147483648
}

// ---- flags and branches ----

inline constexpr int32_t kZeroFlag = 1;
inline constexpr int32_t kNegativeFlag = 2;

constexpr int32_t FlagsOf(int32_t result) {
  return (result == 0 ? kZeroFlag : 0) | (result < 0 ? kNegativeFlag : 0);
}

// The flags CMP a, b leaves.
constexpr int32_t CompareFlags(int32_t a, int32_t b) { return FlagsOf(Sub(a, b)); }

// The flag values (0 .. 3) on which a branch is taken, as a bit mask: bit f set when the branch
// jumps with flags f. 0 for an operation that is not a branch.
constexpr uint8_t TakenMask(Op branch) {
  switch (branch) {
    case Op::BRA: return 0b1111;
    case Op::BEQ: return 0b1010;
    case Op::BNE: return 0b0101;
    case Op::BGR: return 0b0001;
    case Op::BGE: case Op::BPL: return 0b0011;
    case Op::BLS: case Op::BMI: return 0b1100;
    case Op::BLE: return 0b1110;
    default: return 0;
  }
}

constexpr bool Taken(Op branch, int32_t flags) { return ((TakenMask(branch) >> (flags & 3)) & 1) != 0; }

// RANDOM a, b: b < 0 seeds the generator with -b and keeps a; otherwise the next number of
// the generator, scaled to 0 .. b - 1 (0 for b = 0).
constexpr int32_t Random(uint32_t& seed, int32_t a, int32_t b) {
  if (b < 0) {
    seed = static_cast<uint32_t>(-static_cast<int64_t>(b));
    return a;
  }
  seed = seed * 134775813u + 1u;
  return static_cast<int32_t>((static_cast<uint64_t>(seed) * Bits(b)) >> 32);
}

}  // namespace zelk::machine
