// The machine's arithmetic at its edges: wrap-around, division by 0 and of -2147483648 by -1,
// shift counts beyond 31, the branches after CMP of a wrapped difference, and rounding.
#include "common/machine_arithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelk {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(MachineArithmetic, WrapAround) {
  struct Case {
    const char* what;
    int32_t result;
    int32_t expected;
  } cases[] = {
      {"max + 1", machine::Add(kMax, 1), kMin},
      {"min - 1", machine::Sub(kMin, 1), kMax},
      {"65536 * 65536", machine::Mul(65536, 65536), 0},
      {"max * 2", machine::Mul(kMax, 2), -2},
      {"-min", machine::Neg(kMin), kMin},
      {"not 0", machine::Not(0), -1},
      {"1 << 33", machine::ShiftLeft(1, 33), 2},
      {"1 << -1", machine::ShiftLeft(1, -1), kMin},
      {"-1 >> 28", machine::ShiftRight(-1, 28), 15},
      {"min >> 32", machine::ShiftRight(kMin, 32), kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(MachineArithmetic, DivisionTruncatesAndHasNoResultForZero) {
  EXPECT_EQ(machine::Div(-7, 2), -3);
  EXPECT_EQ(machine::Div(7, -2), -3);
  EXPECT_EQ(machine::Div(-7, -2), 3);
  EXPECT_EQ(machine::Div(kMin, -1), kMin);
  EXPECT_EQ(machine::Div(kMin, 1), kMin);
  EXPECT_EQ(machine::Div(5, 0), std::nullopt);
  EXPECT_EQ(machine::Div(0, 0), std::nullopt);
}

// After CMP a, b each branch looks at the flags of the wrapped difference, so a comparison
// across the wrap (-2147483648 against 1) branches as if the first were the larger.
TEST(MachineArithmetic, BranchesAfterCompare) {
  struct Case {
    int32_t a, b;
    bool eq, ne, gr, ge, ls, le;
  } cases[] = {
      {1, 1, true, false, false, true, false, true},
      {1, 2, false, true, false, false, true, true},
      {2, 1, false, true, true, true, false, false},
      {kMin, 1, false, true, true, true, false, false},
      {kMax, -1, false, true, false, false, true, true},
  };
  for (const Case& c : cases) {
    const int32_t flags = machine::CompareFlags(c.a, c.b);
    EXPECT_EQ(machine::Taken(Op::BEQ, flags), c.eq) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BNE, flags), c.ne) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BGR, flags), c.gr) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BGE, flags), c.ge) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BPL, flags), c.ge) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BLS, flags), c.ls) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BMI, flags), c.ls) << c.a << " " << c.b;
    EXPECT_EQ(machine::Taken(Op::BLE, flags), c.le) << c.a << " " << c.b;
    EXPECT_TRUE(machine::Taken(Op::BRA, flags));
    EXPECT_FALSE(machine::Taken(Op::ADD, flags));
  }
}

TEST(MachineArithmetic, RandomSeedsAndScales) {
  uint32_t seed = 0;
  EXPECT_EQ(machine::Random(seed, 77, -5), 77);  // a negative bound seeds and keeps A
  EXPECT_EQ(seed, 5u);
  const int32_t first = machine::Random(seed, 0, 10);
  EXPECT_EQ(seed, 5u * 134775813u + 1u);
  EXPECT_EQ(first, static_cast<int32_t>((static_cast<uint64_t>(seed) * 10) >> 32));
  EXPECT_EQ(machine::Random(seed, 0, 0), 0);
}

}  // namespace
}  // namespace zelk
