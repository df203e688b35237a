// The library's sin, cos and atan: known values everywhere; on x86-64 against the correctly
// rounded value (the C library's quadruple precision) and against glibc's own functions, whose
// results the runtime gave before and which golden files were made with. Where glibc rounds
// the other way (it is not correctly rounded), the decisions that turn these values into
// registers are shown to come out the same: exhaustively for SIN and COS over a range of
// angles (and over all 2^32 in a test run by hand), and for ATAN and the world's angles by
// checking every argument whose result lies within one unit of a rounding threshold.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <set>
#include <string>

#include "runtime/numeric/maths.h"
#include "runtime/world/vector_math.h"

#if defined(ZELK_HAVE_QUADMATH) && defined(ZELK_LONG_DOUBLE_IS_X87)
extern "C" {
__float128 sinq(__float128);
__float128 cosq(__float128);
__float128 atanq(__float128);
}
#endif

namespace zelk {
namespace {

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

std::string Hex(Extended v) {
  const ExtendedBits b = BitsOf(v);
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016llx", b.signExponent, static_cast<unsigned long long>(b.significand));
  return text;
}

TEST(MathsTest, KnownValues) {
  EXPECT_EQ(Bits(Sin(1.0)), Bits(0.8414709848078965));
  EXPECT_EQ(Bits(Cos(1.0)), Bits(0.5403023058681398));
  EXPECT_EQ(Bits(Atan(1.0)), Bits(std::numbers::pi / 4));
  EXPECT_EQ(Bits(Atan(-std::numeric_limits<double>::infinity())), Bits(-std::numbers::pi / 2));
  EXPECT_EQ(Bits(Sin(std::numbers::pi)), Bits(1.2246467991473532e-16));
  EXPECT_EQ(Bits(Cos(std::numbers::pi / 2)), Bits(6.123233995736766e-17));
  EXPECT_EQ(Bits(Sin(-0.0)), Bits(-0.0));
  EXPECT_EQ(Bits(Atan(-0.0)), Bits(-0.0));
  EXPECT_EQ(Cos(0x1p-30), 1.0);
  EXPECT_EQ(Bits(Sin(1e22)), Bits(-0.8522008497671888));  // a classic test of argument reduction
  EXPECT_EQ(Bits(Sin(0x1.fffffffffffffp1023)), Bits(0.004961954789184062));
  EXPECT_TRUE(std::isnan(Sin(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(Atan(std::numeric_limits<double>::quiet_NaN())));
  // In the extended format, at the world's half angle of a right angle: (pi/2 rounded) / 2 lies
  // a little below pi/4, so its sine is a little below its cosine.
  const Extended h = Extended(std::numbers::pi / 2) / 2;
  EXPECT_EQ(Hex(SinExtended(h)), "3ffe:b504f333f9de62f5");
  EXPECT_EQ(Hex(CosExtended(h)), "3ffe:b504f333f9de6614");
  EXPECT_EQ(Hex(CosExtended(Extended(0))), Hex(Extended(1)));
}

#if defined(ZELK_HAVE_QUADMATH) && defined(ZELK_LONG_DOUBLE_IS_X87)

// Arguments of many scales: the VM's angles, the world's half angles and slerp arguments, and
// any double at all.
double RandomArgument(std::mt19937_64& random, int kind) {
  switch (kind % 4) {
    case 0: return std::uniform_real_distribution<double>(-4, 4)(random);
    case 1: return std::uniform_real_distribution<double>(-5e6, 5e6)(random);
    case 2: return std::ldexp(std::uniform_real_distribution<double>(1, 2)(random), static_cast<int>(random() % 140) - 70);
    default: {
      const double v = std::bit_cast<double>(random());
      return std::isfinite(v) ? v : 1.0;
    }
  }
}

// Ours is the correctly rounded value; glibc's is that or a neighbour.
TEST(MathsReferenceTest, DoubleFunctionsAreCorrectlyRounded) {
  std::mt19937_64 random(5);
  int64_t glibcOff[3] = {};
  constexpr int kCount = 400'000;
  for (int i = 0; i < kCount; ++i) {
    const double x = RandomArgument(random, i);
    const double ours[3] = {Sin(x), Cos(x), Atan(x)};
    const double exact[3] = {static_cast<double>(sinq(x)), static_cast<double>(cosq(x)), static_cast<double>(atanq(x))};
    const double glibc[3] = {std::sin(x), std::cos(x), std::atan(x)};
    for (int f = 0; f < 3; ++f) {
      ASSERT_EQ(Bits(ours[f]), Bits(exact[f])) << "function " << f << " of " << std::hexfloat << x;
      if (glibc[f] != ours[f]) {
        ++glibcOff[f];
        ASSERT_TRUE(glibc[f] == std::nextafter(ours[f], 2 * glibc[f] - ours[f])) << "glibc more than one unit off";
      }
    }
  }
  std::printf("glibc rounds the other way: sin %lld, cos %lld, atan %lld of %d arguments\n",
              static_cast<long long>(glibcOff[0]), static_cast<long long>(glibcOff[1]),
              static_cast<long long>(glibcOff[2]), kCount);
}

ExtendedBits BitsOfHardware(long double v) {
  const SoftExtended s(v);
  return {s.SignExponent(), s.Significand()};
}

// The extended functions at the world's half angles, AngleToRadians(a) / 2 for integer a.
TEST(MathsReferenceTest, ExtendedFunctionsAtHalfAngles) {
  int64_t glibcOff = 0, count = 0;
  auto check = [&](int32_t a) {
    const long double x = AngleToRadians(a) / 2.0L;
    const Extended h = Extended(AngleToRadians(a)) / 2;
    ASSERT_EQ(BitsOf(h), BitsOfHardware(x));
    const Extended ours[2] = {SinExtended(h), CosExtended(h)};
    const long double exact[2] = {static_cast<long double>(sinq(x)), static_cast<long double>(cosq(x))};
    const long double glibc[2] = {sinl(x), cosl(x)};
    for (int f = 0; f < 2; ++f) {
      ASSERT_EQ(BitsOf(ours[f]), BitsOfHardware(exact[f])) << "a = " << a;
      glibcOff += BitsOfHardware(glibc[f]) != BitsOf(ours[f]) ? 1 : 0;
      ++count;
    }
  };
  for (int32_t a = -200'000; a <= 200'000; ++a) check(a);
  std::mt19937_64 random(9);
  for (int i = 0; i < 200'000; ++i) check(static_cast<int32_t>(random()));
  std::printf("glibc's sinl, cosl round the other way at %lld of %lld half angles\n", static_cast<long long>(glibcOff),
              static_cast<long long>(count));
}

// SIN and COS write RoundEven(10000 * sin(b * pi / 1440)), decided by RoundEvenScaledSin (Cos):
// that is the value with Sin (Cos), and where it differs from the one glibc's function gives,
// glibc's value is the one not correctly rounded.
int32_t VmSine(double (*sine)(double), int32_t b) { return RoundEven(10000.0 * sine(b * std::numbers::pi / 1440)); }

int64_t sinCosDiffer = 0;

void ExpectSinCosRegistersAsWithGlibc(int32_t b) {
  const double x = b * std::numbers::pi / 1440;
  const struct {
    const char* name;
    double (*ours)(double);
    int32_t (*decided)(double, double);
    double (*glibc)(double);
    __float128 (*exact)(__float128);
  } functions[] = {{"SIN", Sin, RoundEvenScaledSin, [](double v) { return std::sin(v); }, sinq},
                   {"COS", Cos, RoundEvenScaledCos, [](double v) { return std::cos(v); }, cosq}};
  for (const auto& f : functions) {
    ASSERT_EQ(f.decided(x, 10000.0), VmSine(f.ours, b)) << f.name << " " << b;
    if (VmSine(f.ours, b) == VmSine(f.glibc, b)) continue;
    ++sinCosDiffer;
    ASSERT_EQ(Bits(f.ours(x)), Bits(static_cast<double>(f.exact(x)))) << f.name << " " << b;
    std::printf("  %s of %d: glibc's %a (not correctly rounded) gives %d, the correct %a gives %d\n", f.name, b,
                f.glibc(x), VmSine(f.glibc, b), f.ours(x), VmSine(f.ours, b));
  }
}

TEST(MathsDecisionTest, SinAndCosRegistersAsWithGlibc) {
  sinCosDiffer = 0;
  for (int32_t b = -(1 << 20); b <= 1 << 20; ++b) ExpectSinCosRegistersAsWithGlibc(b);
  std::mt19937_64 random(13);
  for (int i = 0; i < 1'000'000; ++i) ExpectSinCosRegistersAsWithGlibc(static_cast<int32_t>(random()));
  std::printf("SIN, COS: %lld registers differ from glibc's\n", static_cast<long long>(sinCosDiffer));
}

// Every one of the 2^32 arguments; about an hour on one core. Run by hand:
//   numeric_maths_test --gtest_also_run_disabled_tests --gtest_filter='*Exhaustive*'
TEST(MathsDecisionTest, DISABLED_ExhaustiveSinAndCosRegisters) {
  sinCosDiffer = 0;
  for (int64_t b = INT32_MIN; b <= INT32_MAX; ++b) ExpectSinCosRegistersAsWithGlibc(static_cast<int32_t>(b));
  std::printf("SIN, COS: %lld registers differ from glibc's\n", static_cast<long long>(sinCosDiffer));
}

// The doubles in order, negative ones included: the next and previous double by index.
int64_t IndexOf(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? -(bits & INT64_MAX) : bits;
}
double AtIndex(int64_t i) { return std::bit_cast<double>(i < 0 ? (-i) | INT64_MIN : i); }

// f is a non-decreasing or non-increasing step function of t in [lo, hi] (a rounding of a
// monotonic computation). Returns, through visit, every double t in [lo, hi] for which
// f(previous t) != f(next t): only there can a result one unit away from t decide differently.
template <class F, class Visit>
void ForEachCriticalValue(F f, double lo, double hi, Visit visit) {
  int64_t a = IndexOf(lo);
  const int64_t end = IndexOf(hi);
  while (a < end) {
    // The first index whose value differs from f at a, by bisection.
    const int32_t value = f(AtIndex(a));
    if (f(AtIndex(end)) == value) return;
    int64_t lower = a, upper = end;  // f(lower) == value, f(upper) != value
    while (lower < upper - 1) {
      const int64_t mid = std::midpoint(lower, upper);
      (f(AtIndex(mid)) == value ? lower : upper) = mid;
    }
    visit(AtIndex(lower));
    visit(AtIndex(upper));
    a = upper;
  }
}

// Every q whose Atan is t (Atan is monotonic), plus a margin.
template <class Visit>
void ForEachArgumentWithAtan(double t, Visit visit) {
  auto first = [](double target, bool after) {  // first index with Atan(q) > target (after) or >= target
    int64_t lower = IndexOf(-std::numeric_limits<double>::infinity()), upper = IndexOf(std::numeric_limits<double>::infinity());
    while (lower < upper - 1) {
      const int64_t mid = std::midpoint(lower, upper);
      const double v = Atan(AtIndex(mid));
      ((after ? v > target : v >= target) ? upper : lower) = mid;
    }
    return upper;
  };
  const int64_t from = first(t, false) - 4, to = first(t, true) + 4;
  for (int64_t i = from; i < to; ++i) visit(AtIndex(i));
}

// For each decision f(atan(q)): at every argument whose correctly rounded atan lies within one
// unit of a threshold, f of glibc's atan equals f of ours, or glibc's atan is the one not
// correctly rounded there (those arguments are listed). Elsewhere the two decide alike
// because glibc's atan is within one unit of the correctly rounded one (checked at random
// above).
// The arguments a branch can see: a quotient of either sign, or of one sign only.
enum class Quotients { kAny, kNotPositive, kPositive };

template <class F>
void ExpectDecisionsAsWithGlibc(const char* what, Quotients quotients, F f) {
  int64_t arguments = 0, differ = 0;
  std::set<double> seen;
  ForEachCriticalValue(f, -std::numbers::pi / 2, std::numbers::pi / 2, [&](double t) {
    ForEachArgumentWithAtan(t, [&](double q) {
      if ((quotients == Quotients::kNotPositive && q > 0) || (quotients == Quotients::kPositive && !(q > 0))) return;
      if (!seen.insert(q).second) return;
      ++arguments;
      const double ours = Atan(q), glibc = std::atan(q);
      if (f(ours) == f(glibc)) return;
      ++differ;
      ASSERT_EQ(Bits(ours), Bits(static_cast<double>(atanq(q)))) << what << " at " << std::hexfloat << q;
      std::printf("  %s: at q = %a glibc's atan %a (not correctly rounded) gives %d, the correct %a gives %d\n", what,
                  q, glibc, f(glibc), ours, f(ours));
    });
  });
  std::printf("%s: %lld arguments near a threshold, %lld decided otherwise by glibc's atan\n", what,
              static_cast<long long>(arguments), static_cast<long long>(differ));
  EXPECT_GT(arguments, 2880);
}

TEST(MathsDecisionTest, AtanRegistersAsWithGlibc) {
  // ATAN: RoundEven(t * 1440 / pi) with t = atan(a / b), plus or minus pi when b < 0.
  constexpr double kPiD = std::numbers::pi;
  ExpectDecisionsAsWithGlibc("ATAN, b > 0", Quotients::kAny, [](double t) { return RoundEven(t * 1440 / kPiD); });
  ExpectDecisionsAsWithGlibc("ATAN, b < 0 <= a", Quotients::kNotPositive,
                             [](double t) { return RoundEven((t + kPiD) * 1440 / kPiD); });
  ExpectDecisionsAsWithGlibc("ATAN, a, b < 0", Quotients::kPositive,
                             [](double t) { return RoundEven((t - kPiD) * 1440 / kPiD); });
}

TEST(MathsDecisionTest, WorldAnglesAsWithGlibc) {
  // RadiansToAngle of Atan2(x, y)'s three branches, t = atan(y / x): x > 0 (ArcSin and the
  // bearing's elevation too), x < 0 <= y and x, y < 0.
  ExpectDecisionsAsWithGlibc("angle", Quotients::kAny, [](double t) { return RadiansToAngle(t); });
  ExpectDecisionsAsWithGlibc("angle + pi", Quotients::kNotPositive, [](double t) { return RadiansToAngle(t + kPi); });
  ExpectDecisionsAsWithGlibc("angle - pi", Quotients::kPositive, [](double t) { return RadiansToAngle(t - kPi); });
}

#endif  // ZELK_HAVE_QUADMATH && ZELK_LONG_DOUBLE_IS_X87

}  // namespace
}  // namespace zelk
