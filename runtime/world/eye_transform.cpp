#include "runtime/world/eye_transform.h"

#include <bit>
#include <cmath>
#include <limits>

#include "runtime/world/fast_rounding.h"
#include "runtime/world/x86_kernels.h"

namespace zelk {

namespace {

// RoundEven(c * s) of the extended product. The double product is within 2^-53 |p| of the exact
// one and the extended within 2^-64 of it, so one further than 2^-52 |p| from every
// half-integer rounds as the extended one does.
int32_t ScaledCoordinate(int32_t c, double s) {
  const double p = c * s;
  int32_t n;
  if (RoundClear(p, std::fabs(p) * 0x1p-52, n)) return n;
  return RoundEven(Extended(c) * s);
}

TIntVec3 ScaledLocal(const THObj3D& o, const TIntVec3& local) {
  if (!o.Scaled) return local;
  return {ScaledCoordinate(local.x, o.Scale.sx), ScaledCoordinate(local.y, o.Scale.sy),
          ScaledCoordinate(local.z, o.Scale.sz)};
}

}  // namespace

TEyeTransform::TEyeTransform(const TMatrix3& q, const TIntVec3& offset) : q_(q), offset_(offset) {
  double widest = 0;
  for (int r = 0; r < 3; ++r) {
    const double sum = std::fabs(q.m[r][0]) + std::fabs(q.m[r][1]) + std::fabs(q.m[r][2]);
    rowBound_[r] = sum * kSlack;
    widest = std::max(widest, sum);
  }
  // The margin covers the rounding of the row sums and of s; a NaN row clears no vertex by its
  // bound, an infinite one none by this limit.
  maxCoordinate_ = widest > 0 ? kLimit / widest * (1 - 0x1p-40) : std::numeric_limits<double>::infinity();
}

// Per row s = (q0 x + q1 y) + q2 z; its error against the extended sum is below the row's
// sum of absolute products times kSlack.
TIntVec3 TEyeTransform::Apply(const TIntVec3& v) const {
  const double x = v.x, y = v.y, z = v.z;
  const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
  TIntVec3 r;
  int32_t* out[3] = {&r.x, &r.y, &r.z};
  for (int i = 0; i < 3; ++i) {
    const double* m = q_.m[i];
    const double a[3] = {std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[2])};
    const double s = m[0] * x + m[1] * y + m[2] * z;
    const double bound = (a[0] * ax + a[1] * ay + a[2] * az) * kSlack;
    if (!RoundClear(s, bound, *out[i], kLimit)) return ApplyExtended(v);
  }
  return Add(r, offset_);
}

bool TEyeTransform::HasAvx2() {
#if defined(ZELK_X86_KERNELS)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

void TEyeTransform::ApplyRecords(TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi, Path path) const {
  int32_t i = 0;
#if defined(ZELK_X86_KERNELS)
  if (path == Path::kBest || (path == Path::kAvx2 && !HasAvx2())) path = HasAvx2() ? Path::kAvx2 : Path::kSse2;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double nlo[3] = {kInf, kInf, kInf}, nhi[3] = {-kInf, -kInf, -kInf};
  if (path == Path::kAvx2) i = TEyeKernels::Avx2(*this, r, n, lo, hi);
  if (path != Path::kScalar) i += TEyeKernels::Sse2(*this, r + i, n - i, lo, hi, nlo, nhi);
  if (nlo[0] <= nhi[0]) {
    // The cleared vertices' box: the doubles' box plus the offset, unless a sum wraps around.
    const int64_t l[3] = {static_cast<int64_t>(nlo[0]) + offset_.x, static_cast<int64_t>(nlo[1]) + offset_.y,
                          static_cast<int64_t>(nlo[2]) + offset_.z};
    const int64_t h[3] = {static_cast<int64_t>(nhi[0]) + offset_.x, static_cast<int64_t>(nhi[1]) + offset_.y,
                          static_cast<int64_t>(nhi[2]) + offset_.z};
    if (std::min({l[0], l[1], l[2]}) >= INT32_MIN && std::max({h[0], h[1], h[2]}) <= INT32_MAX) {
      Widen(lo, hi, {static_cast<int32_t>(l[0]), static_cast<int32_t>(l[1]), static_cast<int32_t>(l[2])});
      Widen(lo, hi, {static_cast<int32_t>(h[0]), static_cast<int32_t>(h[1]), static_cast<int32_t>(h[2])});
    } else {
      for (int32_t k = 0; k < i; ++k) Widen(lo, hi, r[k].Eye);
    }
  }
#else
  (void)path;
#endif
  for (; i < n; ++i) {
    r[i].Eye = Apply(r[i].Local);
    Widen(lo, hi, r[i].Eye);
  }
}

TEyeBox TransformObject(const THObj3D& eye, const TMatrix3& eyeInverse, THObj3D& o) {
  const TEyeTransform transform(MatMul(eyeInverse, o.WorldMatrix),
                                MatTVec(eye.WorldMatrix, Sub(o.WorldPosition, eye.WorldPosition)));
  TVertex& vertices = o.Polygons.Vertices;
  const int32_t count = vertices.Count();
  TEyeBox box;
  if (count > 0) {
    box.empty = false;
    box.min = {INT32_MAX, INT32_MAX, INT32_MAX};
    box.max = {INT32_MIN, INT32_MIN, INT32_MIN};
    if (!o.Scaled) {
      transform.ApplyRecords(&vertices[0], count, box.min, box.max);
    } else {
      // The scaled coordinates in chunks, transformed there, the results copied back.
      constexpr int32_t kChunk = 64;
      TVertexRecord scaled[kChunk];
      for (int32_t first = 0; first < count; first += kChunk) {
        const int32_t n = std::min(kChunk, count - first);
        for (int32_t k = 0; k < n; ++k) scaled[k].Local = ScaledLocal(o, vertices[first + k].Local);
        transform.ApplyRecords(scaled, n, box.min, box.max);
        for (int32_t k = 0; k < n; ++k) vertices[first + k].Eye = scaled[k].Eye;
      }
    }
  }
  // Neighbouring polygons often share a body normal (the same bits): its eye normal is reused.
  const TMatrix3& q = transform.Matrix();
  const int32_t polygons = o.Polygons.Count();
  bool have = false;
  uint64_t bx = 0, by = 0, bz = 0;
  double ex = 0, ey = 0, ez = 0;
  for (int32_t i = 0; i < polygons; ++i) {
    TPolygon& poly = o.Polygons[i];
    if (!poly.HasNormal) continue;
    const Vector_d& n = poly.Normal;
    if (!have || std::bit_cast<uint64_t>(n.X) != bx || std::bit_cast<uint64_t>(n.Y) != by ||
        std::bit_cast<uint64_t>(n.Z) != bz) {
      Vector_d e;
      MatVecD(q, n, e);
      ex = e.X;
      ey = e.Y;
      ez = e.Z;
      bx = std::bit_cast<uint64_t>(n.X);
      by = std::bit_cast<uint64_t>(n.Y);
      bz = std::bit_cast<uint64_t>(n.Z);
      have = true;
    }
    poly.EyeNormal.X = ex;
    poly.EyeNormal.Y = ey;
    poly.EyeNormal.Z = ez;
  }
  return box;
}

}  // namespace zelk
