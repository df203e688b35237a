#include "runtime/world/vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/numeric/maths.h"

namespace zelk {

namespace {

using X = Extended;

X Dot3(const double* row, X x, X y, X z) { return row[0] * x + row[1] * y + row[2] * z; }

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
      r.m[i][j] = static_cast<double>(X(a.m[i][0]) * b.m[0][j] + X(a.m[i][1]) * b.m[1][j] + X(a.m[i][2]) * b.m[2][j]);
  return r;
}

TMatrix3 Transpose(const TMatrix3& a) {
  TMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

TIntVec3 MatVec(const TMatrix3& m, const TIntVec3& v) {
  return {RoundEven(Dot3(m.m[0], v.x, v.y, v.z)), RoundEven(Dot3(m.m[1], v.x, v.y, v.z)),
          RoundEven(Dot3(m.m[2], v.x, v.y, v.z))};
}

TIntVec3 MatTVec(const TMatrix3& m, const TIntVec3& v) {
  TIntVec3 r;
  int32_t* out[3] = {&r.x, &r.y, &r.z};
  for (int c = 0; c < 3; ++c)
    *out[c] = RoundEven(X(m.m[0][c]) * v.x + X(m.m[1][c]) * v.y + X(m.m[2][c]) * v.z);
  return r;
}

void MatVecD(const TMatrix3& m, const Vector_d& v, Vector_d& out) {
  double x = static_cast<double>(Dot3(m.m[0], v.X, v.Y, v.Z));
  double y = static_cast<double>(Dot3(m.m[1], v.X, v.Y, v.Z));
  double z = static_cast<double>(Dot3(m.m[2], v.X, v.Y, v.Z));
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

TMatrix3 QuaternionToMatrix(const TQuaternion& q) {
  const X w = q.w, x = q.x, y = q.y, z = q.z;
  TMatrix3 r;
  r.m[0][0] = static_cast<double>(w * w + x * x - y * y - z * z);
  r.m[1][1] = static_cast<double>(w * w - x * x + y * y - z * z);
  r.m[2][2] = static_cast<double>(w * w - x * x - y * y + z * z);
  r.m[0][1] = static_cast<double>(2 * (x * y - w * z));
  r.m[1][0] = static_cast<double>(2 * (x * y + w * z));
  r.m[0][2] = static_cast<double>(2 * (x * z + w * y));
  r.m[2][0] = static_cast<double>(2 * (x * z - w * y));
  r.m[1][2] = static_cast<double>(2 * (y * z - w * x));
  r.m[2][1] = static_cast<double>(2 * (y * z + w * x));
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
  const X ka = Sin(theta * (1 - t)) / s, kb = Sin(theta * t) / s;
  return {static_cast<double>(a.w * ka + b.w * kb), static_cast<double>(a.x * ka + b.x * kb),
          static_cast<double>(a.y * ka + b.y * kb), static_cast<double>(a.z * ka + b.z * kb)};
}

TQuaternion operator*(const TQuaternion& a, const TQuaternion& p) {
  const X w = a.w, x = a.x, y = a.y, z = a.z;
  return {static_cast<double>(w * p.w - x * p.x - y * p.y - z * p.z),
          static_cast<double>(w * p.x + x * p.w + y * p.z - z * p.y),
          static_cast<double>(w * p.y - x * p.z + y * p.w + z * p.x),
          static_cast<double>(w * p.z + x * p.y - y * p.x + z * p.w)};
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
