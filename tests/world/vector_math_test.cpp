#include "runtime/world/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zelk {
namespace {

double Norm2(const TQuaternion& q) { return q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z; }

TEST(RoundingTest, RoundEvenTiesToEvenAndSaturates) {
  struct Case {
    Extended in;
    int32_t out;
  } cases[] = {{0.5_ext, 0},   {1.5_ext, 2},          {-2.5_ext, -2},       {2.5_ext, 2},
               {-0.5_ext, 0},  {2.4999_ext, 2},       {1e12_ext, INT32_MAX}, {-1e12_ext, INT32_MIN},
               {Extended(std::numeric_limits<double>::quiet_NaN()), 0},
               {2147483647.4999999999_ext, INT32_MAX}, {-2147483648.5_ext, INT32_MIN}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundEven(c.in), c.out) << static_cast<double>(c.in);
    // The double form decides alike wherever the value is a double.
    const double d = static_cast<double>(c.in);
    if (Extended(d) == c.in || std::isnan(d)) {
      EXPECT_EQ(RoundEven(d), c.out) << d;
    }
  }
  EXPECT_EQ(Trunc(-2.9_ext), -2);
  EXPECT_EQ(Trunc(2.9_ext), 2);
}

// MatVec and MatTVec decide in double where the double sum is clear of a rounding tie: their
// results against the Extended sums, over rotations, exact halves and halves a few units off
// (whose sums with odd and even coordinates fall on a tie or within a few units of one),
// decimal entries against multiples of 5, and entries whose sums leave the 32-bit range.
TEST(MatrixTest, MatVecEqualsTheExtendedSums) {
  std::mt19937_64 random(17);
  auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
  std::vector<TMatrix3> matrices = {TMatrix3::Identity(), TMatrix3{{{0.5, 0.5, 0}, {0, 0.5, -0.5}, {1.5, 0, 2.5}}},
                                    TMatrix3{{{0.1, 0.3, 0.7}, {0.3, -0.1, 0.9}, {0.7, 0.7, -0.3}}},
                                    TMatrix3{{{1e9, -3, 0}, {0, 1e-9, 7}, {-2e9, 0, 1}}}};
  for (int i = 0; i < 100; ++i)
    matrices.push_back(QuaternionToMatrix(EulerToQuaternion(uniform(-2880, 2880), uniform(-2880, 2880), uniform(-2880, 2880))));
  for (int i = 0; i < 60; ++i) {
    TMatrix3 q;
    for (auto& row : q.m)
      for (double& x : row) x = (uniform(-3, 2) + 0.5) * (1 + uniform(-4, 4) * 0x1p-52);
    matrices.push_back(q);
  }
  auto extended = [](const TMatrix3& m, const TIntVec3& v, bool transposed) {
    int32_t r[3];
    for (int i = 0; i < 3; ++i) {
      const double a = transposed ? m.m[0][i] : m.m[i][0], b = transposed ? m.m[1][i] : m.m[i][1],
                   c = transposed ? m.m[2][i] : m.m[i][2];
      r[i] = RoundEven(Extended(a) * v.x + Extended(b) * v.y + Extended(c) * v.z);
    }
    return TIntVec3{r[0], r[1], r[2]};
  };
  int64_t ties = 0;
  for (const TMatrix3& m : matrices) {
    for (int k = 0; k < 3000; ++k) {
      const TIntVec3 v = k % 3 == 0   ? TIntVec3{uniform(INT32_MIN, INT32_MAX), uniform(-100000, 100000), uniform(-5, 5)}
                         : k % 3 == 1 ? TIntVec3{2 * uniform(-50, 50) + 1, 2 * uniform(-50, 50), 5 * uniform(-20, 20)}
                                      : TIntVec3{uniform(-3000, 3000), uniform(-3000, 3000), uniform(-3000, 3000)};
      ASSERT_EQ(MatVec(m, v), extended(m, v, false)) << v.x << "," << v.y << "," << v.z;
      ASSERT_EQ(MatTVec(m, v), extended(m, v, true)) << v.x << "," << v.y << "," << v.z;
      for (const double* row : {m.m[0], m.m[1], m.m[2]}) {
        const double s = row[0] * v.x + row[1] * v.y + row[2] * v.z;
        ties += std::fabs(std::fabs(s - std::nearbyint(s)) - 0.5) < 1e-9 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(ties, 1000);  // the exact halves put many sums on a tie
}

TEST(AngleTest, ConversionsBetweenUnitsAndRadians) {
  EXPECT_EQ(RadiansToAngle(kPi), 1440);
  EXPECT_EQ(RadiansToAngle(kPi / 2), 720);
  EXPECT_EQ(RadiansToAngle(-kPi / 4), -360);
  EXPECT_DOUBLE_EQ(AngleToRadians(2880), 2 * kPi);
  EXPECT_DOUBLE_EQ(AngleToRadians(720), kPi / 2);
}

TEST(AngleTest, Atan2TakesTheAdjacentSideFirst) {
  EXPECT_DOUBLE_EQ(Atan2(0, 0), -kPi / 2);
  EXPECT_DOUBLE_EQ(Atan2(0, 1), kPi / 2);
  EXPECT_DOUBLE_EQ(Atan2(0, -1), -kPi / 2);
  EXPECT_DOUBLE_EQ(Atan2(1, 1), kPi / 4);
  EXPECT_DOUBLE_EQ(Atan2(-1, 0), kPi);
  EXPECT_DOUBLE_EQ(Atan2(-1, -1), -3 * kPi / 4);
  EXPECT_DOUBLE_EQ(ArcSin(1), kPi / 2);
  EXPECT_FALSE(std::isnan(ArcSin(1.0000001)));  // slightly above 1 still gives an angle
}

TEST(PowerTest, SquaringAndNegativeExponents) {
  EXPECT_EQ(Power(3, 0), 1);
  EXPECT_EQ(Power(2, 10), 1024);
  EXPECT_EQ(Power(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(Power(0.5, 20), std::pow(0.5, 20));
  EXPECT_EQ(Power(1, std::numeric_limits<int32_t>::min()), 1);
}

TEST(MatrixTest, MatVecAndTransposeRoundHalfToEven) {
  TMatrix3 half{{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 1.5}}};
  EXPECT_EQ(MatVec(half, {1, 3, 1}), (TIntVec3{0, 2, 2}));
  TMatrix3 upper{{{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Row 0 of upper times (0, 1, 0) is 0.5; the transpose puts 0.5 in component 1.
  EXPECT_EQ(MatVec(upper, {0, 1, 0}), (TIntVec3{0, 1, 0}));
  EXPECT_EQ(MatTVec(upper, {1, 0, 0}), (TIntVec3{1, 0, 0}));
  EXPECT_EQ(MatTVec(upper, {3, 0, 0}), (TIntVec3{3, 2, 0}));  // 1.5 -> 2
  TMatrix3 rot = QuaternionToMatrix(EulerToQuaternion(720, 0, 0));
  EXPECT_EQ(MatVec(rot, {100, 0, 0}), (TIntVec3{0, 100, 0}));  // head turns +x towards +y
  EXPECT_EQ(MatTVec(rot, {0, 100, 0}), (TIntVec3{100, 0, 0}));
  TMatrix3 i = MatMul(rot, Transpose(rot));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(i.m[r][c], r == c ? 1 : 0, 1e-15);
}

TEST(QuaternionTest, EulerAnglesRoundTripAndAxisConventions) {
  struct Case {
    int32_t h, p, b;
  } cases[] = {{100, 50, 20}, {0, 0, 0}, {-1000, 300, -700}, {1439, 0, 0}, {0, 719, 0}};
  for (const Case& c : cases) {
    TAxis axis;
    axis.SetAngles(c.h, c.p, c.b);
    EXPECT_EQ(axis.GetAngles(), (TAngles{c.h, c.p, c.b}));
  }
  TMatrix3 pitchUp = QuaternionToMatrix(EulerToQuaternion(0, 720, 0));
  EXPECT_EQ(MatVec(pitchUp, {100, 0, 0}), (TIntVec3{0, 0, -100}));  // the nose rises (z is down)
  TMatrix3 bank = QuaternionToMatrix(EulerToQuaternion(0, 0, 720));
  EXPECT_EQ(MatVec(bank, {0, 100, 0}), (TIntVec3{0, 0, 100}));  // the right side goes down
}

TEST(QuaternionTest, PitchedStraightUpReportsHeadMinus720) {
  // Body x points up (world -z): m00 = m10 = 0, so the heading is Atan2(0, 0).
  TMatrix3 up{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  EXPECT_EQ(MatrixToAngles(up), (TAngles{-720, 720, -720}));
}

TEST(QuaternionTest, NormalizeAndHemisphere) {
  TQuaternion q = NormalizeQuaternion({2, 0, 0, 0});
  EXPECT_EQ(q.w, 1);
  TQuaternion zero = NormalizeQuaternion({0, 0, 0, 0});
  EXPECT_EQ(zero.w, 1);  // no direction: identity rather than NaN
  EXPECT_TRUE(SameHemisphere({1, 0, 0, 0}, {0.6, 0.8, 0, 0}));
  EXPECT_FALSE(SameHemisphere({1, 0, 0, 0}, {-0.6, 0.8, 0, 0}));
  EXPECT_FALSE(SameHemisphere({1, 0, 0, 0}, {0, 0, 0, 1}));  // a tie is not the same hemisphere
  // A half turn computed in floating point is a tie within rounding noise.
  EXPECT_FALSE(SameHemisphere({1, 0, 0, 0}, EulerToQuaternion(1440, 0, 0)));
  EXPECT_TRUE(SameHemisphere({1, 0, 0, 0}, EulerToQuaternion(1439, 0, 0)));
}

TEST(QuaternionTest, MatrixToQuaternionInvertsQuaternionToMatrix) {
  struct Case {
    int32_t h, p, b;
  } cases[] = {{0, 0, 0}, {100, 50, 20}, {1440, 0, 0}, {0, 1440, 0}, {0, 0, 1440}, {-2000, 600, 1300}};
  for (const Case& c : cases) {
    TQuaternion q = EulerToQuaternion(c.h, c.p, c.b);
    TMatrix3 back = QuaternionToMatrix(MatrixToQuaternion(QuaternionToMatrix(q)));
    TMatrix3 m = QuaternionToMatrix(q);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.m[r][k], m.m[r][k], 1e-12) << c.h << " " << c.p << " " << c.b;
  }
}

TEST(SlerpTest, EndsAndMiddle) {
  TQuaternion a{1, 0, 0, 0};
  TQuaternion b = EulerToQuaternion(720, 0, 0);
  TQuaternion same = Slerp(b, b, 0.3);
  EXPECT_EQ(same.w, b.w);
  EXPECT_EQ(same.z, b.z);
  TQuaternion end = Slerp(a, b, 1);
  EXPECT_NEAR(end.w, b.w, 1e-12);
  EXPECT_NEAR(end.z, b.z, 1e-12);
  TQuaternion mid = Slerp(a, b, 0.5);
  TAxis axis;
  axis.SetOrientation(mid);
  EXPECT_EQ(axis.GetAngles(), (TAngles{360, 0, 0}));
}

TEST(VectorTest, NormalizeDotAndNormals) {
  Vector_d zero;
  zero.Normalize();
  EXPECT_EQ(zero.Length, 0);
  EXPECT_TRUE(zero.IsZero());
  Vector_d v;
  v.SetFromInt({3, 4, 0});
  v.Normalize();
  EXPECT_EQ(v.Length, 5);
  EXPECT_DOUBLE_EQ(v.X, 0.6);
  EXPECT_DOUBLE_EQ(Vector_d::Dot(v, v), 1);

  Vector_d n = NormalOf({0, 0, 0}, {0, 10, 0}, {0, 10, 10});
  EXPECT_EQ(n.X, 1);
  EXPECT_EQ(n.Y, 0);
  EXPECT_EQ(n.Z, 0);
  Vector_d r = NormalOf({0, 10, 10}, {0, 10, 0}, {0, 0, 0});
  EXPECT_EQ(r.X, -1);
  EXPECT_TRUE(NormalOf({0, 0, 0}, {1, 1, 1}, {5, 5, 5}).IsZero());
}

// Rotate takes Trunc(largest magnitude / 64) + 1 steps; with one step the series quaternion
// for a turn of a about one axis has w = 1 - t/8, with several steps w is closer to cos(a/2).
TEST(AxisTest, RotateStepCounts) {
  auto wAfter = [](int32_t h, int32_t p, int32_t b) {
    TAxis axis;
    axis.Rotate(h, p, b);
    return axis.Orientation;
  };
  auto seriesW = [](int32_t a, int steps) {
    const Extended x = Extended(AngleToRadians(a)) / steps;
    const Extended t = x * x;
    TQuaternion p{static_cast<double>(1 - t / 8), 0, 0, static_cast<double>(x * (0.5_ext - t / 48))};
    TQuaternion q;
    for (int i = 0; i < steps; ++i) q = q * p;
    return q;
  };
  struct Case {
    int32_t head, pitch, bank, steps;
  } cases[] = {{63, 0, 0, 1}, {64, 0, 0, 2}, {128, 0, 0, 3}, {-64, 0, 0, 2}};
  for (const Case& c : cases) EXPECT_EQ(wAfter(c.head, c.pitch, c.bank).w, seriesW(c.head, c.steps).w) << c.head;
  // The bank-only case with -64 also takes two steps.
  TQuaternion bank = wAfter(0, 0, -64);
  EXPECT_EQ(bank.w, seriesW(-64, 2).w);
  TQuaternion none = wAfter(0, 0, 0);
  EXPECT_EQ(none.w, 1);
  EXPECT_EQ(none.x, 0);
}

TEST(AxisTest, TurningAboutBodyAxesIsNotAddingAngles) {
  TAxis turned;
  turned.Rotate(100, 50, 20);
  EXPECT_EQ(turned.GetAngles(), (TAngles{101, 47, 25}));
  TAxis set;
  set.SetAngles(100, 50, 20);
  EXPECT_EQ(set.GetAngles(), (TAngles{100, 50, 20}));
}

TEST(AxisTest, FourQuarterTurnsComeBackWithSlightShrink) {
  TAxis axis;
  axis.Rotate(720, 0, 0);
  EXPECT_EQ(axis.GetAngles(), (TAngles{720, 0, 0}));
  for (int i = 0; i < 3; ++i) axis.Rotate(720, 0, 0);
  EXPECT_EQ(axis.GetAngles(), (TAngles{0, 0, 0}));
  EXPECT_NEAR(axis.Orientation.w, -1, 1e-4);
  EXPECT_NEAR(Norm2(axis.Orientation), 0.99993, 0.00001);
  EXPECT_LT(Norm2(axis.Orientation), 1);
  axis.SetAngles(0, 0, 0);
  EXPECT_EQ(Norm2(axis.Orientation), 1);
}

TEST(AxisTest, AbsurdTurnsAreReducedByWholeDoubleTurns) {
  TAxis huge;
  huge.Rotate(2 * 2880 * 1000 + 720, 0, 0);  // a thousand double turns and a quarter turn
  EXPECT_EQ(huge.GetAngles(), (TAngles{720, 0, 0}));
  TAxis limit;
  limit.Rotate(INT32_MIN, INT32_MAX, INT32_MIN);
  const TQuaternion& q = limit.Orientation;
  EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1, 0.01);
}

TEST(AxisTest, TranslateMovesAlongBodyAxes) {
  TAxis axis;
  axis.SetPosition({10, 20, 30});
  axis.SetAngles(720, 0, 0);
  axis.Translate({5, 0, 0});
  EXPECT_EQ(axis.GetPosition(), (TIntVec3{10, 25, 30}));
  EXPECT_EQ(axis.ToLocal({0, 5, 0}), (TIntVec3{5, 0, 0}));
}

TEST(IntVecTest, AddAndSubWrapAround) {
  EXPECT_EQ(Add({INT32_MAX, 0, 0}, {1, 0, 0}).x, INT32_MIN);
  EXPECT_EQ(Sub({INT32_MIN, 5, 0}, {1, 7, 0}), (TIntVec3{INT32_MAX, -2, 0}));
}

}  // namespace
}  // namespace zelk
