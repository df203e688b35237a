// ExtendedDotInDouble, the double-double decision the software format uses for the world's
// matrix and quaternion products, against the Extended form it stands in for: wherever it
// decides, its result is that form's, over rotation-like values, values whose sums fall on a
// rounding tie of double or within a few units of one, cancelling sums, and values at the
// edges of its range; and it decides the ordinary cases.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

#include "runtime/numeric/extended_dot.h"

namespace zelk {
namespace {

class ExtendedDotTest : public ::testing::Test {
 protected:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  // Decides like the Extended form, or leaves the case to it; counts what it decides.
  template <size_t N>
  void Check(const std::array<double, N>& a, const std::array<double, N>& b, bool ordinary = false) {
    double fast = 0;
    const double exact = ExtendedDotExact(a, b);
    cases_ += ordinary ? 1 : 0;
    if (!ExtendedDotInDouble(a, b, fast)) return;
    decided_ += ordinary ? 1 : 0;
    ASSERT_EQ(std::bit_cast<uint64_t>(fast), std::bit_cast<uint64_t>(exact))
        << std::hexfloat << a[0] << " " << b[0] << " " << a[1] << " " << b[1] << " (N = " << N << ")";
    ASSERT_EQ(std::bit_cast<uint64_t>(ExtendedDot(a, b)), std::bit_cast<uint64_t>(exact));
  }

  std::mt19937_64 random_{23};
  int64_t cases_ = 0, decided_ = 0;
};

TEST_F(ExtendedDotTest, DecidesAsTheExtendedForm) {
  for (int i = 0; i < 300'000; ++i) {
    // Unit quaternion-like components and matrix entries.
    Check<4>({Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)},
             {Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}, true);
    Check<3>({Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}, {Uniform(-3e4, 3e4), Uniform(-3e4, 3e4), Uniform(-1, 1)},
             true);
    // Sums near a tie of double: a * b exactly representable in 54 bits plus a term of half a
    // unit, nudged by a few units of 2^-64 of it.
    const double x = std::ldexp(static_cast<double>((int64_t{1} << 52) + 2 * Int(0, 1 << 20) + 1), -52);
    const double half = std::ldexp(1.0, -53) * (1 + Int(-6, 6) * 0x1p-11);
    Check<2>({x, half}, {1.0, Int(-1, 1) == 0 ? 1.0 : -1.0});
    Check<3>({x, half, std::ldexp(1.0, -60 - Int(0, 10))}, {1.0, 1.0, Int(0, 1) ? 1.0 : -1.0});
    // Cancelling sums: the result far below the products.
    const double c = Uniform(-1, 1);
    Check<4>({c, -c, Uniform(-1e-8, 1e-8), Uniform(-1, 1) * 0x1p-40}, {1.0, 1.0, 1.0, Uniform(-1, 1)});
    // The edges of the range: large and small magnitudes, zeros, infinities and NaNs.
    const double scale = std::ldexp(1.0, Int(-1000, 1000));
    Check<2>({Uniform(-1, 1) * scale, Uniform(-1, 1)}, {Uniform(-1, 1), Uniform(-1, 1) / scale});
    Check<2>({0.0, -0.0}, {Uniform(-1, 1), Uniform(-1, 1)});
    if (i % 1000 == 0) {
      Check<2>({INFINITY, 1.0}, {1.0, 1.0});
      Check<2>({NAN, 1.0}, {1.0, 1.0});
      Check<3>({0x1p500, 0x1p500, -0x1p500}, {0x1p499, 0x1p499, 0x1p500});
    }
    if (HasFatalFailure()) return;
  }
  // Nearly all ordinary sums are decided in double.
  EXPECT_GT(decided_, cases_ * 9 / 10);
  std::printf("decided in double: %lld of %lld ordinary sums\n", static_cast<long long>(decided_),
              static_cast<long long>(cases_));
}

#if defined(ZELK_LONG_DOUBLE_IS_X87)
// The Extended form itself against the x87's long double, on the same kind of values.
TEST_F(ExtendedDotTest, ExtendedFormIsTheX87s) {
  for (int i = 0; i < 200'000; ++i) {
    const std::array<double, 4> a{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    const std::array<double, 4> b{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    const long double x87 = static_cast<long double>(a[0]) * b[0] + static_cast<long double>(a[1]) * b[1] +
                            static_cast<long double>(a[2]) * b[2] + static_cast<long double>(a[3]) * b[3];
    ASSERT_EQ(std::bit_cast<uint64_t>(ExtendedDotExact(a, b)), std::bit_cast<uint64_t>(static_cast<double>(x87)));
  }
}
#endif

}  // namespace
}  // namespace zelk
