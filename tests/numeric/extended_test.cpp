// SoftExtended, the software 80-bit format: bit for bit against the x87 wherever long double is
// the x87's (random operands of every class, constructed ties, denormal and overflow edges,
// NaNs), and a table of known results that runs on every machine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/numeric/extended.h"

namespace zelk {
namespace {

using S = SoftExtended;

std::string Hex(S v) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016llx", v.SignExponent(), static_cast<unsigned long long>(v.Significand()));
  return text;
}

// Results the x87 gives (found once on the hardware), computed here in software.
TEST(SoftExtendedTest, KnownResults) {
  const S one = 1, two = 2, three = 3, ten = 10;
  const S leastNormal = S::FromBits(1, S::kIntegerBit);
  const S leastDenormal = S::FromBits(0, 1);
  const S largest = S::FromBits(0x7ffe, ~uint64_t{0});
  const struct {
    const char* what;
    S value;
    uint16_t signExponent;
    uint64_t significand;
  } cases[] = {
      {"1/3", one / three, 0x3ffd, 0xaaaaaaaaaaaaaaabu},
      {"sqrt(2)", Sqrt(two), 0x3fff, 0xb504f333f9de6484u},
      {"sqrt(3)", Sqrt(three), 0x3fff, 0xddb3d742c265539eu},
      {"sqrt(1 - 2^-64)", Sqrt(S::FromBits(0x3ffe, ~uint64_t{0})), 0x3ffe, 0xffffffffffffffffu},
      {"sqrt(4 - 2^-62)", Sqrt(S::FromBits(0x4000, ~uint64_t{0})), 0x3fff, 0xffffffffffffffffu},
      {"2/3 - 1", two / three - one, 0xbffd, 0xaaaaaaaaaaaaaaaau},
      {"10^-5", one / (ten * ten * ten * ten * ten), 0x3fee, 0xa7c5ac471b478423u},
      {"least normal / 2^63", leastNormal / S(0x1p63), 0x0000, 0x0000000000000001u},
      {"least denormal * 0.75 (rounds up)", leastDenormal * S(0.75), 0x0000, 0x0000000000000001u},
      {"least denormal / 2 (a tie, to 0)", leastDenormal / two, 0x0000, 0x0000000000000000u},
      {"largest * 2 (overflow)", largest * two, 0x7fff, 0x8000000000000000u},
      {"0 / 0 (the default NaN)", (one - one) / (one - one), 0xffff, 0xc000000000000000u},
      {"-1 * 0", -one * (one - one), 0x8000, 0x0000000000000000u},
      {"1 - 1", one - one, 0x0000, 0x0000000000000000u},
      {"rint(2.5)", RoundToIntegral(S(2.5)), 0x4000, 0x8000000000000000u},
      {"rint(-0.5)", RoundToIntegral(S(-0.5)), 0x8000, 0x0000000000000000u},
      {"trunc(-2.75)", TruncToIntegral(S(-2.75)), 0xc000, 0x8000000000000000u},
      {"fmod(10, 3)", Fmod(ten, three), 0x3fff, 0x8000000000000000u},
      {"fmod(-10, 3)", Fmod(-ten, three), 0xbfff, 0x8000000000000000u},
      {"pi as a literal", S::ParseDecimal("3.141592653589793238462643383279502884"), 0x4000, 0xc90fdaa22168c235u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(c.value), Hex(S::FromBits(c.signExponent, c.significand))) << c.what;
  EXPECT_EQ(static_cast<double>(one / three), 1.0 / 3);
  EXPECT_EQ(static_cast<int64_t>(S(-7.9)), -7);
  EXPECT_EQ(static_cast<int32_t>(S(3e9)), INT32_MIN);  // out of range: the integer indefinite
  EXPECT_TRUE(S(1) < S(2) && !(S::DefaultNaN() < S(2)) && !(S::DefaultNaN() == S::DefaultNaN()));
}

#if defined(ZELK_LONG_DOUBLE_IS_X87)

S Soft(long double v) { return S(v); }

bool SameBits(S a, S b) { return a.SignExponent() == b.SignExponent() && a.Significand() == b.Significand(); }

// Operands of every class the format has: normals of every size (near overflow and near
// underflow too), denormals, zeros, infinities, quiet and signalling NaNs, integers, doubles.
class OperandSource {
 public:
  explicit OperandSource(uint64_t seed) : random_(seed) {}
  uint64_t Bits() { return random_(); }
  S Next() {
    const uint64_t kind = random_() % 16;
    uint64_t sig = random_();
    const uint16_t sign = (random_() & 1) != 0 ? S::kSignBit : 0;
    switch (kind) {
      case 0: return S::FromBits(sign, (sig >> (random_() % 64)) & ~S::kIntegerBit);       // denormal
      case 1: return S::FromBits(sign | static_cast<uint16_t>(1 + random_() % 3), sig | S::kIntegerBit);
      case 2: return S::FromBits(sign | static_cast<uint16_t>(0x7ffe - random_() % 3), sig | S::kIntegerBit);
      case 3: return S::FromBits(sign | 0x7fff, S::kIntegerBit | (random_() % 3 == 0 ? 0 : sig >> 1 | 1));
      case 4: return S(static_cast<int64_t>(sig) >> (random_() % 64));
      case 5: return S(std::bit_cast<double>(sig));
      case 6: return S::FromBits(sign, 0);
      case 7: return S::FromBits(sign | static_cast<uint16_t>(16383 - 16000 + random_() % 32000), sig | S::kIntegerBit);
      default: return S::FromBits(sign | static_cast<uint16_t>(16383 - 40 + random_() % 80), sig | S::kIntegerBit);
    }
  }
  // b near a: equal, one unit apart, a small multiple, or a with its sign flipped.
  S Near(S a) {
    switch (random_() % 4) {
      case 0: return a;
      case 1: return S::FromBits(a.SignExponent(), a.Significand() + 1 - 2 * (random_() & 1));
      case 2: return -a;
      default: return a * S(static_cast<int64_t>(random_() % 7) - 3);
    }
  }

 private:
  std::mt19937_64 random_;
};

// Every operation on a against b (and on a alone), software against hardware.
void ExpectSameAsHardware(S a, S b) {
  const long double x = a.ToLongDouble(), y = b.ToLongDouble();
  const struct {
    const char* name;
    S soft;
    long double hard;
  } results[] = {
      {"+", a + b, x + y},
      {"-", a - b, x - y},
      {"*", a * b, x * y},
      {"/", a / b, x / y},
      {"sqrt", Sqrt(a), sqrtl(x)},
      {"rint", RoundToIntegral(a), rintl(x)},
      {"trunc", TruncToIntegral(a), truncl(x)},
      {"abs", Abs(a), fabsl(x)},
      {"negate", -a, -x},
      {"from double", S(static_cast<double>(a)), static_cast<long double>(static_cast<double>(x))},
  };
  for (const auto& r : results)
    ASSERT_TRUE(SameBits(r.soft, Soft(r.hard)))
        << r.name << " of " << Hex(a) << ", " << Hex(b) << ": " << Hex(r.soft) << ", the x87 " << Hex(Soft(r.hard));
  ASSERT_EQ(std::bit_cast<uint64_t>(static_cast<double>(a)), std::bit_cast<uint64_t>(static_cast<double>(x)))
      << "to double " << Hex(a);
  const int soft = (a < b) | (a == b) << 1 | (a > b) << 2 | (a <= b) << 3 | (a >= b) << 4;
  const int hard = (x < y) | (x == y) << 1 | (x > y) << 2 | (x <= y) << 3 | (x >= y) << 4;
  ASSERT_EQ(soft, hard) << "comparisons of " << Hex(a) << ", " << Hex(b);
  if (!std::isnan(x) && std::fabs(x) < 0x1p63L) {
    ASSERT_EQ(static_cast<int64_t>(a), static_cast<int64_t>(x)) << Hex(a);
  }
  // fmod's cost grows with the exponents' distance; the distant pairs have a test of their own.
  if (std::abs(static_cast<int>(a.SignExponent() & 0x7fff) - static_cast<int>(b.SignExponent() & 0x7fff)) < 200) {
    ASSERT_TRUE(SameBits(Fmod(a, b), Soft(fmodl(x, y)))) << "fmod of " << Hex(a) << ", " << Hex(b);
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomPairs = 300'000;  // the sanitizer build is many times slower
#else
constexpr int kRandomPairs = 2'000'000;
#endif

TEST(SoftExtendedHardwareTest, RandomOperandsOfEveryClass) {
  OperandSource source(20240601);
  for (int i = 0; i < kRandomPairs; ++i) {
    const S a = source.Next();
    const S b = i % 5 == 0 ? source.Near(a) : source.Next();
    ExpectSameAsHardware(a, b);
    if (HasFatalFailure()) return;
  }
}

// Sums and products whose exact value lies exactly halfway between two neighbours, or one
// unit of the 128-bit remainder off it, at random scales.
TEST(SoftExtendedHardwareTest, TiesAndNearTies) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200'000; ++i) {
    // a + b with b half a unit of a's last place (times an odd factor, plus or minus a little).
    const int e = static_cast<int>(random() % 200) - 100;
    const S a = S::FromBits(static_cast<uint16_t>(16383 + e), random() | S::kIntegerBit);
    const int64_t odd = static_cast<int64_t>(random() % 64) * 2 + 1;
    const S half = S::FromBits(static_cast<uint16_t>(16383 + e - 64), S::kIntegerBit) * S(odd);
    ExpectSameAsHardware(a, half);
    ExpectSameAsHardware(a, -half);
    ExpectSameAsHardware(a, half * S(1 + 0x1p-60));
    // A product of two odd integers with exactly 65 bits: its last bit is the tie.
    const uint64_t p = (random() >> 31) | uint64_t{1} << 32 | 1, q = (random() >> 32) | uint64_t{1} << 31 | 1;
    ExpectSameAsHardware(S(p), S(q));
    ExpectSameAsHardware(S(p) * S::FromBits(static_cast<uint16_t>(1 + random() % 200), S::kIntegerBit),
                         S(q) * S::FromBits(static_cast<uint16_t>(16383 - 16000 - random() % 300), S::kIntegerBit));
    // Halfway to double (the 11 bits below double's last one 10000000000), and x.5 for rint.
    const S toDouble = S::FromBits(static_cast<uint16_t>(16383 + e), ((random() | S::kIntegerBit) & ~uint64_t{0x7ff}) | 0x400);
    ExpectSameAsHardware(toDouble, S(1));
    ExpectSameAsHardware(S(static_cast<int64_t>(random() % 100000) - 50000) + S(0.5), S(2));
    if (HasFatalFailure()) return;
  }
}

// Significands at their extremes (all ones, one below, the integer bit alone, one above) with
// exponents of both parities, every operation on every pair.
TEST(SoftExtendedHardwareTest, ExtremeSignificands) {
  const uint64_t significands[] = {~uint64_t{0}, ~uint64_t{0} - 1, ~uint64_t{0} - 0x7ff, S::kIntegerBit, S::kIntegerBit + 1};
  const uint16_t exponents[] = {0x3ffe, 0x3fff, 0x4000, 0x4001, 1, 2, 0x7ffd, 0x7ffe};
  std::vector<S> values;
  for (uint64_t sig : significands)
    for (uint16_t e : exponents) {
      values.push_back(S::FromBits(e, sig));
      values.push_back(S::FromBits(e | S::kSignBit, sig));
    }
  for (S a : values)
    for (S b : values) {
      ExpectSameAsHardware(a, b);
      if (HasFatalFailure()) return;
    }
}

// Results that land in or near the denormal range, and near the largest value.
TEST(SoftExtendedHardwareTest, DenormalAndOverflowEdges) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 200'000; ++i) {
    const S a = S::FromBits(static_cast<uint16_t>(8191 - random() % 80), random() | S::kIntegerBit);
    const S b = S::FromBits(static_cast<uint16_t>(8191 + 40 - random() % 80), random() | S::kIntegerBit);
    ExpectSameAsHardware(a, b);                                      // a * b near 2^-16382
    ExpectSameAsHardware(a * b, S::FromBits(1, S::kIntegerBit));    // near the least normal
    ExpectSameAsHardware(S::FromBits(0, random() >> (random() % 64)), S::FromBits(0, random() >> 1));
    ExpectSameAsHardware(S::FromBits(static_cast<uint16_t>(random() % 70), random() | S::kIntegerBit),
                         S::FromBits(static_cast<uint16_t>(16383 + random() % 70), random() | S::kIntegerBit));
    const S big = S::FromBits(static_cast<uint16_t>(0x7ffe - random() % 3), random() | S::kIntegerBit);
    ExpectSameAsHardware(big, S::FromBits(static_cast<uint16_t>(16383 + random() % 3), random() | S::kIntegerBit));
    // Doubles' own denormals and the edge of double's range.
    ExpectSameAsHardware(S::FromBits(static_cast<uint16_t>(16383 - 1022 - random() % 70), random() | S::kIntegerBit),
                         S(1));
    ExpectSameAsHardware(S::FromBits(static_cast<uint16_t>(16383 + 1023), random() | S::kIntegerBit), S(2));
    if (HasFatalFailure()) return;
  }
}

// fmod across the whole exponent range (up to 16,000 binary places of reduction).
TEST(SoftExtendedHardwareTest, FmodOfDistantOperands) {
  std::mt19937_64 random(3);
  for (int i = 0; i < 3000; ++i) {
    const S a = S::FromBits(static_cast<uint16_t>(1 + random() % 0x7ffe), random() | S::kIntegerBit);
    const S b = S::FromBits(static_cast<uint16_t>(random() % 0x7ffe), random() >> (random() % 2));
    ASSERT_TRUE(SameBits(Fmod(a, b), Soft(fmodl(a.ToLongDouble(), b.ToLongDouble())))) << Hex(a) << " " << Hex(b);
  }
}

// NaN operands: which one is passed on, quietened; and the x87's invalid encodings.
TEST(SoftExtendedHardwareTest, NaNsAndInvalidEncodings) {
  const S quiet = S::FromBits(0x7fff, 0xc000000000001234u), quietBig = S::FromBits(0xffff, 0xf000000000000000u);
  const S signalling = S::FromBits(0x7fff, 0x8000000000000001u), signallingBig = S::FromBits(0xffff, 0xb000000000000000u);
  const S unnormal = S::FromBits(0x3fff, 0x4000000000000000u), pseudoInfinity = S::FromBits(0x7fff, 0);
  const S pseudoDenormal = S::FromBits(0x0000, 0x8000000000000123u);
  const S values[] = {quiet, quietBig, signalling, signallingBig, S(1.5), S(-0.0), S::Infinity(true)};
  for (S a : values)
    for (S b : values) ExpectSameAsHardware(a, b);
  ExpectSameAsHardware(pseudoDenormal, S(1));
  ExpectSameAsHardware(pseudoDenormal, pseudoDenormal);
  // Invalid operands give the default NaN.
  for (S bad : {unnormal, pseudoInfinity}) {
    EXPECT_TRUE(SameBits(bad + S(1), S::DefaultNaN())) << Hex(bad);
    EXPECT_TRUE(SameBits(Soft(bad.ToLongDouble() + 1.0L), S::DefaultNaN())) << Hex(bad);
  }
}

// The decimal parser of the _ext literals against the compiler's long double literals.
TEST(SoftExtendedHardwareTest, DecimalLiteralsAsTheCompilerReadsThem) {
  const struct {
    S parsed;
    long double compiler;
  } cases[] = {
      {S::ParseDecimal("0.4187"), 0.4187L},
      {S::ParseDecimal("0.0813"), 0.0813L},
      {S::ParseDecimal("1.402"), 1.402L},
      {S::ParseDecimal("1e-12"), 1e-12L},
      {S::ParseDecimal("0.2"), 0.2L},
      {S::ParseDecimal("1.3"), 1.3L},
      {S::ParseDecimal("0.5"), 0.5L},
      {S::ParseDecimal("2147483647.5"), 2147483647.5L},
      {S::ParseDecimal("1e38"), 1e38L},
      {S::ParseDecimal("123456789012345678901234567890"), 123456789012345678901234567890.0L},
      {S::ParseDecimal("3.141592653589793238462643383279502884"), 3.141592653589793238462643383279502884L},
      {S::ParseDecimal("1234e-38"), 1234e-38L},
      {S::ParseDecimal("0.00000000000000000000000000000000001234"), 0.00000000000000000000000000000000001234L},
      {S::ParseDecimal("0"), 0.0L},
  };
  for (const auto& c : cases) EXPECT_TRUE(SameBits(c.parsed, Soft(c.compiler))) << Hex(c.parsed) << " " << Hex(Soft(c.compiler));
}

#endif  // ZELK_LONG_DOUBLE_IS_X87

}  // namespace
}  // namespace zelk
