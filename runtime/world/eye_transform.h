// The eye transform: an object's vertices and stored normals into the eye's frame (x forward,
// y right, z down). The vertices are computed in double with a bound on their distance from
// the extended form's sums; a vertex whose sum lies within that bound of a rounding tie is
// computed again in the extended format, so every result is the extended one. Runs of vertices go
// through the x86 vector kernels where the processor has them (x86_kernels.h).
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/world/geometry.h"
#include "runtime/world/vector_math.h"

namespace zelk {

// Body coordinates into eye coordinates: RoundEven(Q * v) + offset, every sum as MatVec forms
// it in the extended format. Apply works in double and computes the vertex again in the extended format only
// when a double sum lies within its error bound of a rounding tie (or near the 32-bit limit).
class TEyeTransform {
 public:
  TEyeTransform(const TMatrix3& q, const TIntVec3& offset);
  // One vertex (ApplyRecords' vector paths take the many).
  TIntVec3 Apply(const TIntVec3& v) const;
  // How ApplyRecords runs: four vertices at a time with AVX2, two with SSE2, or one by one with
  // Apply. kBest is the widest the processor has; a path it lacks runs as the next narrower one.
  enum class Path { kBest, kAvx2, kSse2, kScalar };
  static bool HasAvx2();
  // r[i].Eye = Apply(r[i].Local) for i = 0 .. n-1; lo and hi are widened to the box of the
  // results. The vector paths check each vertex against one bound per row from its largest
  // |coordinate| and go to ApplyExtended where that bound does not clear a rounding tie.
  void ApplyRecords(TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi, Path path = Path::kBest) const;
  const TMatrix3& Matrix() const { return q_; }
  // The extended computation Apply falls back to.
  TIntVec3 ApplyExtended(const TIntVec3& v) const { return Add(MatVec(q_, v), offset_); }

 private:
  // Three products and two sums lose at most 3 units in the last place of the sum of absolute
  // products in double (less in the extended format); 2^-50 leaves a margin of more than two.
  static constexpr double kSlack = 0x1p-50;
  static constexpr double kLimit = 2147483000.0;
  friend struct TEyeKernels;
  TMatrix3 q_;
  TIntVec3 offset_;
  // rowBound_[r] = (|q[r][0]| + |q[r][1]| + |q[r][2]|) * kSlack: times a vertex's largest
  // |coordinate| it bounds the error of row r. Below maxCoordinate_ no row's sum reaches kLimit.
  double rowBound_[3];
  double maxCoordinate_;
};

// Widens the box lo .. hi to take in e.
inline void Widen(TIntVec3& lo, TIntVec3& hi, const TIntVec3& e) {
  lo = {std::min(lo.x, e.x), std::min(lo.y, e.y), std::min(lo.z, e.z)};
  hi = {std::max(hi.x, e.x), std::max(hi.y, e.y), std::max(hi.z, e.z)};
}

// Eye-space box of an object's own vertices this frame (empty when it has none).
struct TEyeBox {
  TIntVec3 min, max;
  bool empty = true;
};

// Q maps the object's body frame into the eye's: eye^T * object, with eyeInverse = eye^T; the
// offset is the object's origin seen from the eye. Writes every vertex's Eye (from its Local,
// scaled first when the object is scaled) and every stored normal's EyeNormal, and returns the
// box of the vertices.
TEyeBox TransformObject(const THObj3D& eye, const TMatrix3& eyeInverse, THObj3D& o);

}  // namespace zelk
