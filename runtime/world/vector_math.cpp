#include "runtime/world/vector_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/numeric/extended_dot.h"
#include "runtime/numeric/maths.h"

namespace zelk {

namespace {

using X = Extended;

// RoundEven(a * x + b * y + c * z) with the sum formed in Extended, decided in double
// where that is clear: each sum rounds its three products and two partial sums, within 3 units
// of 2^-53 (double) and of 2^-64 (Extended) of the sum of |products|, so a double sum further
// than 2^-50 of that sum from every half-integer rounds to the same integer as the Extended
// one. Sums near a half-integer, near the 32-bit limit or not finite take the Extended form.
int32_t RoundedDot(double a, double b, double c, int32_t x, int32_t y, int32_t z) {
  const double px = a * x, py = b * y, pz = c * z;
  const double s = (px + py) + pz;
  const double bound = (std::fabs(px) + std::fabs(py) + std::fabs(pz)) * 0x1p-50;
  if (std::fabs(s) < 2147483000.0) {
    const double n = (s + 0x1.8p52) - 0x1.8p52;  // nearest integer, ties to even
    if (std::fabs(std::fabs(s - n) - 0.5) > bound) return static_cast<int32_t>(n);
  }
  return RoundEven(X(a) * x + X(b) * y + X(c) * z);
}

// 1/1440 and 1/pi rounded to the extended format.
const X kInverseHalfTurn = X(1) / kHalfTurn;
const X kInversePi = X(1) / kPiL;

}  // namespace

int32_t SaturateToInt32(Extended r) {
  if (IsNaN(r)) return 0;
  if (r >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (r <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

int32_t Trunc(Extended v) { return SaturateToInt32(TruncToIntegral(v)); }

double AngleToRadians(int32_t a) { return static_cast<double>(a * kPiL * kInverseHalfTurn); }

int32_t RadiansToAngle(double r) { return RoundEven(r * kInversePi * kHalfTurn); }

double Atan2(double x, double y) {
  if (x == 0) return y > 0 ? kPi / 2 : -kPi / 2;
  double t = Atan(y / x);
  if (x < 0 && y < 0) return t - kPi;
  if (x < 0) return t + kPi;
  return t;
}

double ArcSin(double s) { return Atan2(std::sqrt(std::fabs(1 - s * s)), s); }

namespace {
double PowerBySquaring(double base, int64_t n) {
  if (n == 0) return 1;
  if (n % 2 != 0) return base * PowerBySquaring(base * base, n / 2);
  return PowerBySquaring(base * base, n / 2);
}
}  // namespace

double Power(double base, int32_t n) {
  int64_t e = n;
  if (e < 0) return 1 / PowerBySquaring(base, -e);
  return PowerBySquaring(base, e);
}

TMatrix3 MatMul(const TMatrix3& a, const TMatrix3& b) {
  TMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = ExtendedDot<3>({a.m[i][0], a.m[i][1], a.m[i][2]}, {b.m[0][j], b.m[1][j], b.m[2][j]});
  return r;
}

TMatrix3 Transpose(const TMatrix3& a) {
  TMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

TIntVec3 MatVec(const TMatrix3& m, const TIntVec3& v) {
  const auto& r = m.m;
  return {RoundedDot(r[0][0], r[0][1], r[0][2], v.x, v.y, v.z), RoundedDot(r[1][0], r[1][1], r[1][2], v.x, v.y, v.z),
          RoundedDot(r[2][0], r[2][1], r[2][2], v.x, v.y, v.z)};
}

TIntVec3 MatTVec(const TMatrix3& m, const TIntVec3& v) {
  const auto& r = m.m;
  return {RoundedDot(r[0][0], r[1][0], r[2][0], v.x, v.y, v.z), RoundedDot(r[0][1], r[1][1], r[2][1], v.x, v.y, v.z),
          RoundedDot(r[0][2], r[1][2], r[2][2], v.x, v.y, v.z)};
}

void MatVecD(const TMatrix3& m, const Vector_d& v, Vector_d& out) {
  const std::array<double, 3> w{v.X, v.Y, v.Z};
  const double x = ExtendedDot<3>({m.m[0][0], m.m[0][1], m.m[0][2]}, w);
  const double y = ExtendedDot<3>({m.m[1][0], m.m[1][1], m.m[1][2]}, w);
  const double z = ExtendedDot<3>({m.m[2][0], m.m[2][1], m.m[2][2]}, w);
  out.X = x;
  out.Y = y;
  out.Z = z;
}

// The rotation Rz(head) * Ry(pitch) * Rx(bank): bank first, head last, about the parent's axes.
TQuaternion EulerToQuaternion(int32_t head, int32_t pitch, int32_t bank) {
  const X h = X(AngleToRadians(head)) / 2, p = X(AngleToRadians(pitch)) / 2, b = X(AngleToRadians(bank)) / 2;
  const X ch = CosExtended(h), sh = SinExtended(h), cp = CosExtended(p), sp = SinExtended(p), cb = CosExtended(b),
          sb = SinExtended(b);
  return {static_cast<double>(cb * cp * ch + sb * sp * sh), static_cast<double>(sb * cp * ch - cb * sp * sh),
          static_cast<double>(cb * sp * ch + sb * cp * sh), static_cast<double>(cb * cp * sh - sb * sp * ch)};
}

namespace {

// static_cast<double>(2 * (Extended(a[0]) * b[0] + Extended(a[1]) * b[1])): doubling the
// double result is exact where the double-double decision holds (far from denormals).
double TwiceDot(const std::array<double, 2>& a, const std::array<double, 2>& b) {
#if !defined(ZELK_HARDWARE_EXTENDED)
  double r;
  if (ExtendedDotInDouble(a, b, r)) return 2 * r;
#endif
  return static_cast<double>(2 * (X(a[0]) * b[0] + X(a[1]) * b[1]));
}

}  // namespace

// Each entry a sum of products in Extended: the diagonal w*w + x*x - y*y - z*z and its like,
// the others 2 (x*y - w*z) and their like.
TMatrix3 QuaternionToMatrix(const TQuaternion& q) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  TMatrix3 r;
  r.m[0][0] = ExtendedDot<4>({w, x, -y, -z}, {w, x, y, z});
  r.m[1][1] = ExtendedDot<4>({w, -x, y, -z}, {w, x, y, z});
  r.m[2][2] = ExtendedDot<4>({w, -x, -y, z}, {w, x, y, z});
  r.m[0][1] = TwiceDot({x, -w}, {y, z});
  r.m[1][0] = TwiceDot({x, w}, {y, z});
  r.m[0][2] = TwiceDot({x, w}, {z, y});
  r.m[2][0] = TwiceDot({x, -w}, {z, y});
  r.m[1][2] = TwiceDot({y, -w}, {z, x});
  r.m[2][1] = TwiceDot({y, w}, {z, x});
  return r;
}

TAngles MatrixToAngles(const TMatrix3& m) {
  return {RadiansToAngle(Atan2(m.m[0][0], m.m[1][0])), RadiansToAngle(-ArcSin(m.m[2][0])),
          RadiansToAngle(Atan2(m.m[2][2], m.m[2][1]))};
}

TQuaternion NormalizeQuaternion(const TQuaternion& q) {
  const X len = Sqrt(X(q.w) * q.w + X(q.x) * q.x + X(q.y) * q.y + X(q.z) * q.z);
  if (len == 0) return TQuaternion{};  // no direction to keep: the identity
  return {static_cast<double>(q.w / len), static_cast<double>(q.x / len), static_cast<double>(q.y / len),
          static_cast<double>(q.z / len)};
}

// Inverts QuaternionToMatrix: the off-diagonal differences give 4wx, 4wy, 4wz; the largest of
// w, x, y, z is found from the trace and the diagonal to keep the division well conditioned.
TQuaternion MatrixToQuaternion(const TMatrix3& a) {
  const auto& m = a.m;
  const X trace = X(m[0][0]) + m[1][1] + m[2][2];
  TQuaternion q;
  if (trace > 0) {
    const X s = Sqrt(trace + 1) * 2;
    q = {static_cast<double>(s / 4), static_cast<double>((m[2][1] - m[1][2]) / s),
         static_cast<double>((m[0][2] - m[2][0]) / s), static_cast<double>((m[1][0] - m[0][1]) / s)};
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const X s = Sqrt(1 + X(m[0][0]) - m[1][1] - m[2][2]) * 2;
    q = {static_cast<double>((m[2][1] - m[1][2]) / s), static_cast<double>(s / 4),
         static_cast<double>((m[0][1] + m[1][0]) / s), static_cast<double>((m[0][2] + m[2][0]) / s)};
  } else if (m[1][1] > m[2][2]) {
    const X s = Sqrt(1 + X(m[1][1]) - m[0][0] - m[2][2]) * 2;
    q = {static_cast<double>((m[0][2] - m[2][0]) / s), static_cast<double>((m[0][1] + m[1][0]) / s),
         static_cast<double>(s / 4), static_cast<double>((m[1][2] + m[2][1]) / s)};
  } else {
    const X s = Sqrt(Abs(1 + X(m[2][2]) - m[0][0] - m[1][1])) * 2;
    if (s == 0) return TQuaternion{};
    q = {static_cast<double>((m[1][0] - m[0][1]) / s), static_cast<double>((m[0][2] + m[2][0]) / s),
         static_cast<double>((m[1][2] + m[2][1]) / s), static_cast<double>(s / 4)};
  }
  return NormalizeQuaternion(q);
}

// |a - b|^2 < |a + b|^2, that is a positive 4-dimensional dot product. A dot product within
// rounding noise of 0 (the two arcs are equally long, as for a half turn) counts as a tie,
// and a tie is not the same hemisphere.
bool SameHemisphere(const TQuaternion& a, const TQuaternion& b) {
  constexpr X kTie = 1e-12_ext;
  const X dot = X(a.w) * b.w + X(a.x) * b.x + X(a.y) * b.y + X(a.z) * b.z;
  return dot > kTie;
}

TQuaternion Slerp(const TQuaternion& a, const TQuaternion& b, double t) {
  double d = static_cast<double>(X(a.w) * b.w + X(a.x) * b.x + X(a.y) * b.y + X(a.z) * b.z);
  double theta = kPi / 2 - ArcSin(d);
  double s = Sin(theta);
  if (std::fabs(s) <= 0.002) return b;
  const double ka = Sin(theta * (1 - t)) / s, kb = Sin(theta * t) / s;
  return {ExtendedDot<2>({a.w, b.w}, {ka, kb}), ExtendedDot<2>({a.x, b.x}, {ka, kb}), ExtendedDot<2>({a.y, b.y}, {ka, kb}),
          ExtendedDot<2>({a.z, b.z}, {ka, kb})};
}

TQuaternion operator*(const TQuaternion& a, const TQuaternion& p) {
  const double w = a.w, x = a.x, y = a.y, z = a.z;
  return {ExtendedDot<4>({w, -x, -y, -z}, {p.w, p.x, p.y, p.z}), ExtendedDot<4>({w, x, y, -z}, {p.x, p.w, p.z, p.y}),
          ExtendedDot<4>({w, -x, y, z}, {p.y, p.z, p.w, p.x}), ExtendedDot<4>({w, x, -y, z}, {p.z, p.y, p.x, p.w})};
}

Vector_d NormalOf(const TIntVec3& p0, const TIntVec3& p1, const TIntVec3& p2) {
  const X ax = X(p1.x) - p0.x, ay = X(p1.y) - p0.y, az = X(p1.z) - p0.z;
  const X bx = X(p2.x) - p1.x, by = X(p2.y) - p1.y, bz = X(p2.z) - p1.z;
  Vector_d n;
  n.X = static_cast<double>(ay * bz - az * by);
  n.Y = static_cast<double>(az * bx - bz * ax);
  n.Z = static_cast<double>(by * ax - ay * bx);
  n.Normalize();
  return n;
}

// Each step turns by theta = |(bank, pitch, head)| / n about the body axis (bank, pitch, head);
// the step quaternion uses the series cos(theta/2) ~ 1 - theta^2/8 and
// sin(theta/2)/theta ~ 1/2 - theta^2/48, so the orientation is not renormalised.
void TAxis::Rotate(int32_t head, int32_t pitch, int32_t bank) {
  X h = AngleToRadians(head), p = AngleToRadians(pitch), b = AngleToRadians(bank);
  int64_t magnitude = std::max({std::llabs(head), std::llabs(pitch), std::llabs(bank)});
  if (magnitude > kMaxPlainTurn) {
    // The same rotation less whole double turns (a quaternion's period) about the same axis,
    // so an absurd amount costs no more than about a thousand steps.
    const X length = Sqrt(h * h + p * p + b * b);
    const X scale = Fmod(length, 4 * kPiL) / length;
    h *= scale;
    p *= scale;
    b *= scale;
    magnitude = static_cast<int64_t>(std::max({Abs(h), Abs(p), Abs(b)}) * kHalfTurn / kPiL);
  }
  const int64_t steps = magnitude / 64 + 1;
  const X bx = b / steps, py = p / steps, hz = h / steps;
  const X t = bx * bx + py * py + hz * hz;
  const X k = 0.5_ext - t / 48;
  const TQuaternion q{static_cast<double>(1 - t / 8), static_cast<double>(bx * k), static_cast<double>(py * k),
                      static_cast<double>(hz * k)};
  for (int64_t i = 0; i < steps; ++i) Orientation = Orientation * q;
  Matrix = QuaternionToMatrix(Orientation);
}

void TAxis::SetAngles(int32_t head, int32_t pitch, int32_t bank) {
  Orientation = EulerToQuaternion(head, pitch, bank);
  Matrix = QuaternionToMatrix(Orientation);
}

void TAxis::SetOrientation(const TQuaternion& q) {
  Orientation = NormalizeQuaternion(q);
  Matrix = QuaternionToMatrix(Orientation);
}

}  // namespace zelk
