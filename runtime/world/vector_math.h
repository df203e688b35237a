// Value types and rotation arithmetic of the 3D world: integer vectors, 3x3 matrices,
// quaternions, Vector_d, the frame TAxis and the angle unit (2880 units = one turn).
// Body axes: x forward, y right, z down. Head turns about z (+x towards +y), pitch about y
// (+x towards -z), bank about x.
// Sums of products are accumulated in the 80-bit Extended format (runtime/numeric) and rounded
// once, so results do not depend on how the compiler schedules the double operations, nor on
// the machine.
#pragma once

#include <concepts>
#include <cstdint>

#include "runtime/numeric/extended.h"
#include "runtime/numeric/extended_dot.h"

namespace zelk {

inline constexpr int32_t kFullTurn = 2880;
inline constexpr int32_t kHalfTurn = 1440;
inline constexpr Extended kPiL = 3.141592653589793238462643383279502884_ext;
inline constexpr double kPi = 3.14159265358979323846;

// Saturating conversion of an integral value: beyond the 32-bit range the nearest limit; NaN 0.
int32_t SaturateToInt32(Extended integral);

// Nearest integer, ties to even (the default rounding mode). Values beyond the 32-bit range
// saturate; NaN gives 0.
inline int32_t RoundEven(Extended v) {
  // The integral value converts exactly through double, which avoids x87 rounding-mode switches.
  if (v > -2147483648.5 && v < 2147483647.5) return static_cast<int32_t>(static_cast<double>(RoundToIntegral(v)));
  return SaturateToInt32(RoundToIntegral(v));
}
// The same for a double, in double: it converts to Extended exactly, so the result is the one
// above. (A template, so that an integer still takes the Extended form.)
template <std::same_as<double> T>
inline int32_t RoundEven(T v) {
  // Adding and subtracting 1.5 * 2^52 rounds |v| < 2^51 to an integer, ties to even.
  if (v > -2147483648.5 && v < 2147483647.5) return static_cast<int32_t>((v + 0x1.8p52) - 0x1.8p52);
  return SaturateToInt32(RoundToIntegral(Extended(v)));
}
// Drops the fraction (towards zero), with the same saturation.
int32_t Trunc(Extended v);

struct TIntVec3 {
  int32_t x = 0, y = 0, z = 0;
  friend bool operator==(const TIntVec3&, const TIntVec3&) = default;
};

// Component-wise sum and difference with 32-bit wrap-around.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline TIntVec3 Add(const TIntVec3& a, const TIntVec3& b) {
  return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y), WrapAdd(a.z, b.z)};
}
inline TIntVec3 Sub(const TIntVec3& a, const TIntVec3& b) {
  return {WrapSub(a.x, b.x), WrapSub(a.y, b.y), WrapSub(a.z, b.z)};
}
inline TIntVec3 operator+(const TIntVec3& a, const TIntVec3& b) { return Add(a, b); }
inline TIntVec3 operator-(const TIntVec3& a, const TIntVec3& b) { return Sub(a, b); }

// Row-major rotation matrix m[r][c]; maps body coordinates to parent or world coordinates.
struct TMatrix3 {
  double m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  static TMatrix3 Identity() { return TMatrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
};

struct TQuaternion {
  double w = 1, x = 0, y = 0, z = 0;
};

struct TAngles {
  int32_t head = 0, pitch = 0, bank = 0;
  friend bool operator==(const TAngles&, const TAngles&) = default;
};

// A double vector with the length found by its last Normalize.
class Vector_d {
 public:
  double Length = 0;
  double X = 0, Y = 0, Z = 0;

  void SetFromInt(const TIntVec3& v) {
    X = v.x;
    Y = v.y;
    Z = v.z;
  }
  void Normalize() {
    Length = static_cast<double>(Sqrt(Extended(X) * X + Extended(Y) * Y + Extended(Z) * Z));
    if (Length != 0) {
      X /= Length;
      Y /= Length;
      Z /= Length;
    }
  }
  void Negate() {
    X = -X;
    Y = -Y;
    Z = -Z;
  }
  void Assign(const Vector_d& src) {
    X = src.X;
    Y = src.Y;
    Z = src.Z;
  }
  void Subtract(const Vector_d& b) {
    X -= b.X;
    Y -= b.Y;
    Z -= b.Z;
  }
  void Scale(double s) {
    X *= s;
    Y *= s;
    Z *= s;
  }
  bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
  static double Dot(const Vector_d& a, const Vector_d& b) { return ExtendedDot<3>({a.X, a.Y, a.Z}, {b.X, b.Y, b.Z}); }
};

// Scalar functions.
double AngleToRadians(int32_t a);
int32_t RadiansToAngle(double r);
// Angle of the direction (x, y): x is the adjacent side, y the opposite one.
// Atan2(0, 0) is -pi/2.
double Atan2(double x, double y);
double ArcSin(double s);
double Power(double base, int32_t n);

// Matrices.
TMatrix3 MatMul(const TMatrix3& a, const TMatrix3& b);
TMatrix3 Transpose(const TMatrix3& a);
TIntVec3 MatVec(const TMatrix3& m, const TIntVec3& v);
// Multiplies by the transpose: for a rotation this maps parent coordinates into the body frame.
TIntVec3 MatTVec(const TMatrix3& m, const TIntVec3& v);
void MatVecD(const TMatrix3& m, const Vector_d& v, Vector_d& out);

// Quaternions.
TQuaternion EulerToQuaternion(int32_t head, int32_t pitch, int32_t bank);
TMatrix3 QuaternionToMatrix(const TQuaternion& q);
TAngles MatrixToAngles(const TMatrix3& m);
TQuaternion NormalizeQuaternion(const TQuaternion& q);
// The orientation whose matrix is m (m a rotation matrix); w >= 0 for the trace case.
TQuaternion MatrixToQuaternion(const TMatrix3& m);
bool SameHemisphere(const TQuaternion& a, const TQuaternion& b);
TQuaternion Slerp(const TQuaternion& a, const TQuaternion& b, double t);
// Hamilton product a (x) b.
TQuaternion operator*(const TQuaternion& a, const TQuaternion& b);

// Unit normal of the plane through three points: (p1 - p0) x (p2 - p1), normalised
// (zero for collinear points).
Vector_d NormalOf(const TIntVec3& p0, const TIntVec3& p1, const TIntVec3& p2);

// A frame: origin plus orientation. Matrix is kept equal to QuaternionToMatrix(Orientation)
// by every operation that changes Orientation.
class TAxis {
 public:
  TIntVec3 Position;
  TQuaternion Orientation;
  TMatrix3 Matrix = TMatrix3::Identity();

  // Moves by d given in the frame's own body axes.
  void Translate(const TIntVec3& d) { Position = Add(Position, MatVec(Matrix, d)); }
  // Turns about the frame's own body axes in steps of less than 64 angle units. Amounts
  // beyond kMaxPlainTurn are first reduced by whole double turns about the same axis.
  void Rotate(int32_t head, int32_t pitch, int32_t bank);
  static constexpr int64_t kMaxPlainTurn = 100 * kFullTurn;
  void SetAngles(int32_t head, int32_t pitch, int32_t bank);
  void SetOrientation(const TQuaternion& q);
  void SetPosition(const TIntVec3& p) { Position = p; }
  TIntVec3 GetPosition() const { return Position; }
  TAngles GetAngles() const { return MatrixToAngles(Matrix); }
  TQuaternion GetOrientation() const { return Orientation; }
  TIntVec3 ToLocal(const TIntVec3& v) const { return MatTVec(Matrix, v); }
};

}  // namespace zelk
