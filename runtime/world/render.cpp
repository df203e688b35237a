#include "runtime/world/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZELK_EYE_SIMD 1
#endif

namespace zelk {

namespace {

using ld = long double;

// Vertex k of a polygon of object o: own vertex k for k >= 0, vertex -k of the parent for
// k < 0. Null when the number names no existing vertex (stale or parentless numbers).
const TVertexRecord* ResolveVertex(const THObj3D& o, int32_t k) {
  if (k >= 0) return o.Polygons.Vertices.Valid(k) ? &o.Polygons.Vertices[k] : nullptr;
  if (o.Parent == nullptr || k == INT32_MIN) return nullptr;
  const TVertex& parentVertices = o.Parent->Polygons.Vertices;
  return parentVertices.Valid(-k) ? &parentVertices[-k] : nullptr;
}

// Eye-space normal of a polygon without a stored one, from its first three stored corners;
// zero (so the polygon is not drawn) when fewer corners exist.
Vector_d DerivedNormal(const THObj3D& o, const TPolygon& poly, size_t cornersTaken) {
  if (cornersTaken <= 2 || poly.Indices.size() < 3) return Vector_d{};
  const TVertexRecord* v0 = ResolveVertex(o, poly.Indices[0]);
  const TVertexRecord* v1 = ResolveVertex(o, poly.Indices[1]);
  const TVertexRecord* v2 = ResolveVertex(o, poly.Indices[2]);
  if (v0 == nullptr || v1 == nullptr || v2 == nullptr) return Vector_d{};
  return NormalOf(v0->Eye, v1->Eye, v2->Eye);
}

TIntVec3 ScaledLocal(const THObj3D& o, const TIntVec3& local) {
  if (!o.Scaled) return local;
  return {RoundEven(local.x * static_cast<ld>(o.Scale.sx)), RoundEven(local.y * static_cast<ld>(o.Scale.sy)),
          RoundEven(local.z * static_cast<ld>(o.Scale.sz))};
}

bool IsBaseColour(int32_t c) { return c >= 0 && c <= 15; }
bool IsFixedColour(int32_t c) { return c >= 16 && c <= 42; }

}  // namespace

TIntVec3 Cut(const TIntVec3& p, const TIntVec3& q, const TClipPlane& plane) {
  const TIntVec3 d = Sub(q, p);
  const ld num = plane.Distance(p);
  const uint32_t along = static_cast<uint32_t>(plane.a) * static_cast<uint32_t>(d.x) +
                         static_cast<uint32_t>(plane.b) * static_cast<uint32_t>(d.y) +
                         static_cast<uint32_t>(plane.c) * static_cast<uint32_t>(d.z);
  const ld den = -static_cast<ld>(static_cast<int32_t>(along));
  return Add(p, {RoundEven(d.x * num / den), RoundEven(d.y * num / den), RoundEven(d.z * num / den)});
}

void ClipPolygon(const std::vector<TIntVec3>& in, std::vector<TIntVec3>& out, const TClipPlane& plane) {
  out.clear();
  const size_t n = in.size();
  if (n == 2) {
    const TIntVec3& p = in[0];
    const TIntVec3& q = in[1];
    if (plane.Inside(p)) {
      out.push_back(p);
      out.push_back(plane.Inside(q) ? q : Cut(p, q, plane));
    } else if (plane.Inside(q)) {
      out.push_back(Cut(p, q, plane));
      out.push_back(q);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const TIntVec3& p = in[i];
    const TIntVec3& q = in[i + 1 < n ? i + 1 : 0];
    const bool pIn = plane.Inside(p), qIn = plane.Inside(q);
    if (pIn) out.push_back(p);
    if (pIn != qIn) out.push_back(Cut(p, q, plane));
  }
}

TRatioRound::TRatioRound(int64_t num, int64_t den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  if (den == 0) den = 1;
  const int64_t g = std::gcd(num, den);
  num_ = num / g;
  den_ = den / g;
  shift_ = std::has_single_bit(static_cast<uint64_t>(den_)) ? std::countr_zero(static_cast<uint64_t>(den_)) : -1;
  third_ = den_ == 3 && num_ >= -(int64_t{1} << 20) && num_ <= (int64_t{1} << 20);
}

TPoint ProjectPointExtended(const TIntVec3& v, int32_t width, int32_t height) {
  // Clipped corners have x >= 50; only coordinates wrapped at the 32-bit limit can reach 0.
  const ld x = v.x != 0 ? v.x : 1;
  return {WrapAdd(RoundEven(static_cast<ld>(width - 2) * (v.y / x + 1) * 0.5L), 1),
          WrapAdd(RoundEven(static_cast<ld>(height - 2) * (v.z / x + 1) * 0.5L), 1)};
}

namespace {

constexpr double kUnit = 0x1p-53;      // a unit in the last place of 1
constexpr double kRound = 0x1.8p52;    // (v + kRound) - kRound: v to the nearest integer, ties to even
constexpr double kSmall = 0x1p30;      // beyond this the fast paths leave the value to long double

// Rounds v to the nearest integer (ties to even) into n when v is clearly inside the 32-bit
// range and further than bound from every half-integer, so that any value within bound of v
// rounds the same way. False otherwise (NaN included).
bool RoundClear(double v, double bound, int32_t& n) {
  if (!(std::fabs(v) < kSmall)) return false;
  const double r = (v + kRound) - kRound;
  n = static_cast<int32_t>(r);
  return std::fabs(std::fabs(v - r) - 0.5) > bound;
}

}  // namespace

// One reciprocal, a product, a sum and a product: within 4 units in the last place of
// half * (|y / x| + 1) of the exact value, as the long double form is; the slack is 2^-49.
TPoint ProjectPoint(const TIntVec3& v, int32_t width, int32_t height) {
  const double x = v.x != 0 ? v.x : 1;
  const double inv = 1 / x;
  const double halfW = (width - 2) * 0.5, halfH = (height - 2) * 0.5;
  const double ty = v.y * inv, tz = v.z * inv;
  const double sx = halfW * (ty + 1), sy = halfH * (tz + 1);
  TPoint p;
  if (RoundClear(sx, std::fabs(halfW) * (std::fabs(ty) + 1) * 0x1p-49, p.x) &&
      RoundClear(sy, std::fabs(halfH) * (std::fabs(tz) + 1) * 0x1p-49, p.y))
    return {WrapAdd(p.x, 1), WrapAdd(p.y, 1)};
  return ProjectPointExtended(v, width, height);
}

// Two corners at a time in SSE2 registers (the same operations per lane); a corner whose lane
// is not clear is projected by ProjectPoint on its own. A corner inside the view pyramid has
// |y / x| <= 1 and |z / x| <= 1, where ProjectPoint's bound is at most its value at 1: that
// constant bound serves every such corner, and any other corner goes to ProjectPoint.
void ProjectPoints(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height) {
  int32_t c = 0;
#if defined(__SSE2__)
  const double w = (width - 2) * 0.5, h = (height - 2) * 0.5;
  // Screen-sized halves keep |s| <= 2 * half far below kSmall, so the lanes need no range test.
  const int32_t paired = std::fabs(w) <= kSmall / 4 && std::fabs(h) <= kSmall / 4 ? n : 0;
  const __m128d halfW = _mm_set1_pd(w), halfH = _mm_set1_pd(h);
  const __m128d sign = _mm_set1_pd(-0.0), one = _mm_set1_pd(1.0);
  const __m128d round = _mm_set1_pd(kRound), half = _mm_set1_pd(0.5);
  const __m128d boundW = _mm_set1_pd(std::fabs(w) * 2 * 0x1p-49), boundH = _mm_set1_pd(std::fabs(h) * 2 * 0x1p-49);
  // |t| <= 1 and s further than bound from every half-integer.
  auto clear = [&](__m128d t, __m128d s, __m128d r, __m128d bound) {
    const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(s, r)), half));
    return _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, t), one), _mm_cmpgt_pd(off, bound));
  };
  static_assert(sizeof(TIntVec3) == 12 && offsetof(TIntVec3, y) == 4);
  const __m128i zeroI = _mm_setzero_si128(), oneI = _mm_set1_epi32(1);
  for (; c + 1 < paired; c += 2) {
    const TIntVec3& a = v[c];
    const TIntVec3& b = v[c + 1];
    // x0 y0 z0 x1 and y1 z1 from memory, regrouped into coordinate pairs; x = 0 becomes 1.
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&b.y));
    __m128i xi = _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 3, 0));
    xi = _mm_or_si128(xi, _mm_and_si128(_mm_cmpeq_epi32(xi, zeroI), oneI));
    const __m128i yz = _mm_unpacklo_epi32(_mm_srli_si128(lo, 4), hi);
    const __m128d inv = _mm_div_pd(one, _mm_cvtepi32_pd(xi));
    const __m128d ty = _mm_mul_pd(_mm_cvtepi32_pd(yz), inv), tz = _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(yz, 8)), inv);
    const __m128d sx = _mm_mul_pd(halfW, _mm_add_pd(ty, one)), sy = _mm_mul_pd(halfH, _mm_add_pd(tz, one));
    const __m128d rx = _mm_sub_pd(_mm_add_pd(sx, round), round), ry = _mm_sub_pd(_mm_add_pd(sy, round), round);
    const int ok = _mm_movemask_pd(_mm_and_pd(clear(ty, sx, rx, boundW), clear(tz, sy, ry, boundH)));
    const __m128i xy = _mm_add_epi32(_mm_unpacklo_epi32(_mm_cvttpd_epi32(rx), _mm_cvttpd_epi32(ry)), oneI);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + c), xy);
    if ((ok & 1) == 0) p[c] = ProjectPoint(a, width, height);
    if ((ok & 2) == 0) p[c + 1] = ProjectPoint(b, width, height);
  }
#endif
  for (; c < n; ++c) p[c] = ProjectPoint(v[c], width, height);
}

namespace {

void Widen(TIntVec3& lo, TIntVec3& hi, const TIntVec3& e) {
  lo = {std::min(lo.x, e.x), std::min(lo.y, e.y), std::min(lo.z, e.z)};
  hi = {std::max(hi.x, e.x), std::max(hi.y, e.y), std::max(hi.z, e.z)};
}

}  // namespace

#if defined(ZELK_EYE_SIMD)
// The vector paths of ApplyRecords. Each takes whole groups of 4 (2) records from the front,
// returns how many it took and widens lo, hi by them; a group with an unclear lane goes through
// Repair.
//
// Per lane the operations of Apply in the same order: s = (q0 x + q1 y) + q2 z, rounded by
// adding and subtracting 1.5 * 2^52. The check differs: big = max(|x|, |y|, |z|) bounds the
// sum of absolute products of row r by rowSum * big, so rowBound_[r] * big exceeds twice the
// error of both s and the long double sum. When |s - n| + rowBound_[r] * big < 0.5 (in double:
// rounding is monotonic, so the exact sum is below 0.5 too) the long double sum lies strictly
// within half of n and rounds to it; big < maxCoordinate_ keeps |s| below kLimit.
//
// The results go out as (Local.z, Eye.x, Eye.y, Eye.z), one 16-byte store per record that
// stays inside it and writes Local.z back unchanged.
struct TEyeKernels {
  static_assert(sizeof(TVertexRecord) == 24 && offsetof(TVertexRecord, Eye) == 12);

  // SSE2 has no 32-bit minimum: the box of the cleared groups is kept on the doubles before the
  // offset (nlo, nhi), which ApplyRecords turns into coordinates.
  static int32_t Sse2(const TEyeTransform& t, TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi, double* nlo,
                      double* nhi) {
    const __m128d sign = _mm_set1_pd(-0.0), round = _mm_set1_pd(TEyeTransform::kRound), half = _mm_set1_pd(0.5);
    const __m128d limit = _mm_set1_pd(t.maxCoordinate_);
    __m128d m[3][3], bound[3], boxLo[3], boxHi[3];
    __m128i offset[3];
    const int32_t off[3] = {t.offset_.x, t.offset_.y, t.offset_.z};
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) m[k][j] = _mm_set1_pd(t.q_.m[k][j]);
      bound[k] = _mm_set1_pd(t.rowBound_[k]);
      boxLo[k] = _mm_set1_pd(nlo[k]);
      boxHi[k] = _mm_set1_pd(nhi[k]);
      offset[k] = _mm_set1_epi32(off[k]);
    }
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
      TVertexRecord* p = r + i;
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[0].Local));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[1].Local));
      const __m128i xy = _mm_unpacklo_epi32(r0, r1), zi = _mm_unpackhi_epi32(r0, r1);
      const __m128d x = _mm_cvtepi32_pd(xy), y = _mm_cvtepi32_pd(_mm_unpackhi_epi64(xy, xy)), z = _mm_cvtepi32_pd(zi);
      const __m128d big = _mm_max_pd(_mm_max_pd(_mm_andnot_pd(sign, x), _mm_andnot_pd(sign, y)), _mm_andnot_pd(sign, z));
      __m128d clear = _mm_cmplt_pd(big, limit);
      __m128d nearest[3];
      __m128i e[3];
      for (int k = 0; k < 3; ++k) {
        const __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(m[k][0], x), _mm_mul_pd(m[k][1], y)), _mm_mul_pd(m[k][2], z));
        nearest[k] = _mm_sub_pd(_mm_add_pd(s, round), round);
        const __m128d gap = _mm_add_pd(_mm_andnot_pd(sign, _mm_sub_pd(s, nearest[k])), _mm_mul_pd(bound[k], big));
        clear = _mm_and_pd(clear, _mm_cmplt_pd(gap, half));
        e[k] = _mm_add_epi32(_mm_cvttpd_epi32(nearest[k]), offset[k]);
      }
      const __m128i a = _mm_unpacklo_epi32(zi, e[0]), b = _mm_unpacklo_epi32(e[1], e[2]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[0].Local.z), _mm_unpacklo_epi64(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[1].Local.z), _mm_unpackhi_epi64(a, b));
      const int mask = _mm_movemask_pd(clear);
      if (mask == 3) {
        for (int k = 0; k < 3; ++k) {
          boxLo[k] = _mm_min_pd(boxLo[k], nearest[k]);
          boxHi[k] = _mm_max_pd(boxHi[k], nearest[k]);
        }
      } else {
        Repair(t, p, mask, 2, lo, hi);
      }
    }
    for (int k = 0; k < 3; ++k) {
      alignas(16) double l[2], h[2];
      _mm_store_pd(l, boxLo[k]);
      _mm_store_pd(h, boxHi[k]);
      nlo[k] = std::min(l[0], l[1]);
      nhi[k] = std::max(h[0], h[1]);
    }
    return i;
  }

  // The box is kept on the stored vectors, whose lanes 1 to 3 are the eye coordinates.
  __attribute__((target("avx2"))) static int32_t Avx2(const TEyeTransform& t, TVertexRecord* r, int32_t n, TIntVec3& lo,
                                                      TIntVec3& hi) {
    const __m256d sign = _mm256_set1_pd(-0.0), round = _mm256_set1_pd(TEyeTransform::kRound);
    const __m256d half = _mm256_set1_pd(0.5), limit = _mm256_set1_pd(t.maxCoordinate_);
    __m256d m[3][3], bound[3];
    __m128i offset[3];
    const int32_t off[3] = {t.offset_.x, t.offset_.y, t.offset_.z};
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 3; ++j) m[k][j] = _mm256_set1_pd(t.q_.m[k][j]);
      bound[k] = _mm256_set1_pd(t.rowBound_[k]);
      offset[k] = _mm_set1_epi32(off[k]);
    }
    __m128i boxLo = _mm_setr_epi32(0, lo.x, lo.y, lo.z), boxHi = _mm_setr_epi32(0, hi.x, hi.y, hi.z);
    int32_t i = 0;
    for (; i + 3 < n; i += 4) {
      TVertexRecord* p = r + i;
      const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[0].Local));
      const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[1].Local));
      const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[2].Local));
      const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&p[3].Local));
      const __m128i xy01 = _mm_unpacklo_epi32(r0, r1), xy23 = _mm_unpacklo_epi32(r2, r3);
      const __m128i zi = _mm_unpacklo_epi64(_mm_unpackhi_epi32(r0, r1), _mm_unpackhi_epi32(r2, r3));
      const __m256d x = _mm256_cvtepi32_pd(_mm_unpacklo_epi64(xy01, xy23));
      const __m256d y = _mm256_cvtepi32_pd(_mm_unpackhi_epi64(xy01, xy23));
      const __m256d z = _mm256_cvtepi32_pd(zi);
      const __m256d big =
          _mm256_max_pd(_mm256_max_pd(_mm256_andnot_pd(sign, x), _mm256_andnot_pd(sign, y)), _mm256_andnot_pd(sign, z));
      __m256d clear = _mm256_cmp_pd(big, limit, _CMP_LT_OQ);
      __m128i e[3];
      for (int k = 0; k < 3; ++k) {
        const __m256d s =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m[k][0], x), _mm256_mul_pd(m[k][1], y)), _mm256_mul_pd(m[k][2], z));
        const __m256d nearest = _mm256_sub_pd(_mm256_add_pd(s, round), round);
        const __m256d gap =
            _mm256_add_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(s, nearest)), _mm256_mul_pd(bound[k], big));
        clear = _mm256_and_pd(clear, _mm256_cmp_pd(gap, half, _CMP_LT_OQ));
        e[k] = _mm_add_epi32(_mm256_cvttpd_epi32(nearest), offset[k]);
      }
      const __m128i a01 = _mm_unpacklo_epi32(zi, e[0]), a23 = _mm_unpackhi_epi32(zi, e[0]);
      const __m128i b01 = _mm_unpacklo_epi32(e[1], e[2]), b23 = _mm_unpackhi_epi32(e[1], e[2]);
      const __m128i out0 = _mm_unpacklo_epi64(a01, b01), out1 = _mm_unpackhi_epi64(a01, b01);
      const __m128i out2 = _mm_unpacklo_epi64(a23, b23), out3 = _mm_unpackhi_epi64(a23, b23);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[0].Local.z), out0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[1].Local.z), out1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[2].Local.z), out2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&p[3].Local.z), out3);
      const int mask = _mm256_movemask_pd(clear);
      if (mask == 15) {
        boxLo = _mm_min_epi32(boxLo, _mm_min_epi32(_mm_min_epi32(out0, out1), _mm_min_epi32(out2, out3)));
        boxHi = _mm_max_epi32(boxHi, _mm_max_epi32(_mm_max_epi32(out0, out1), _mm_max_epi32(out2, out3)));
      } else {
        Repair(t, p, mask, 4, lo, hi);
      }
    }
    alignas(16) int32_t l[4], h[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), boxLo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h), boxHi);
    lo = {std::min(lo.x, l[1]), std::min(lo.y, l[2]), std::min(lo.z, l[3])};
    hi = {std::max(hi.x, h[1]), std::max(hi.y, h[2]), std::max(hi.z, h[3])};
    return i;
  }

  // A group with an unclear lane: those lanes again in long double; the whole group into the
  // integer box.
  static void Repair(const TEyeTransform& t, TVertexRecord* p, int mask, int lanes, TIntVec3& lo, TIntVec3& hi) {
    for (int k = 0; k < lanes; ++k) {
      if ((mask >> k & 1) == 0) p[k].Eye = t.ApplyExtended(p[k].Local);
      Widen(lo, hi, p[k].Eye);
    }
  }
};
#endif

bool TEyeTransform::HasAvx2() {
#if defined(ZELK_EYE_SIMD)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

void TEyeTransform::ApplyRecords(TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi, Path path) const {
  int32_t i = 0;
#if defined(ZELK_EYE_SIMD)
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

void ShadeRGB(TRenderItem& item, double highlight, double diffuse, PixelFormat format) {
  const ld r = item.Index, g = item.Green, b = item.Blue, a = item.Ambient;
  const int64_t white = RoundEven(highlight * 0.2L * item.Specular * 255);
  // Luminance Y scaled by the light; the chrominance Cr, Cb of the base colour is kept.
  const ld cr = 0.5L * r - 0.4187L * g - 0.0813L * b;
  const ld y = (0.299L * r + 0.587L * g + 0.114L * b) * (a + (1 - a) * std::max(diffuse, 0.0));
  const ld cb = -0.1687L * r - 0.3313L * g + 0.5L * b;
  auto channel = [white](ld v) {
    int64_t c = std::max<int64_t>(RoundEven(v), 0) + white;  // the highlight adds white
    return static_cast<uint32_t>(std::min<int64_t>(c, 255));
  };
  const uint32_t rr = channel(y + 1.402L * cr);
  const uint32_t gg = channel(y - 0.3441L * cb - 0.7141L * cr);
  const uint32_t bb = channel(y + 1.772L * cb);
  item.Pixel = format == PixelFormat::k555 ? (rr / 8) * 1024 + (gg / 8) * 32 + bb / 8 : rr * 65536 + gg * 256 + bb;
}

namespace {

// One pass of the comb sort with the given gap: entries i and i + gap swap when the first has
// the smaller key, for i upwards. Branch-free; with SSE2 and a gap of at least 2 (4) the pass
// handles 2 (4) neighbouring i at once, which reads nothing a step in the group writes, so the
// result is that of the one-at-a-time pass.
bool CombPass(TSortEntry* e, int64_t count, int64_t gap) {
  int64_t i = 0;
  uint64_t swapped = 0;
#if defined(__SSE2__)
  static_assert(sizeof(TSortEntry) == 8 && offsetof(TSortEntry, Key) == 0);
  __m128i any = _mm_setzero_si128();
  auto step = [&any](TSortEntry* p, TSortEntry* q) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i less = _mm_shuffle_epi32(_mm_cmplt_epi32(a, b), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i flip = _mm_and_si128(_mm_xor_si128(a, b), less);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_xor_si128(a, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_xor_si128(b, flip));
    any = _mm_or_si128(any, less);
  };
  if (gap >= 4) {
    for (; i + 3 + gap < count; i += 4) {
      // Both halves load before either stores.
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i + 2));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i + gap));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + i + gap + 2));
      const __m128i l0 = _mm_shuffle_epi32(_mm_cmplt_epi32(a0, b0), _MM_SHUFFLE(2, 2, 0, 0));
      const __m128i l1 = _mm_shuffle_epi32(_mm_cmplt_epi32(a1, b1), _MM_SHUFFLE(2, 2, 0, 0));
      const __m128i f0 = _mm_and_si128(_mm_xor_si128(a0, b0), l0);
      const __m128i f1 = _mm_and_si128(_mm_xor_si128(a1, b1), l1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i), _mm_xor_si128(a0, f0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i + 2), _mm_xor_si128(a1, f1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i + gap), _mm_xor_si128(b0, f0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(e + i + gap + 2), _mm_xor_si128(b1, f1));
      any = _mm_or_si128(any, _mm_or_si128(l0, l1));
    }
  }
  if (gap >= 2)
    for (; i + 1 + gap < count; i += 2) step(e + i, e + i + gap);
  swapped = static_cast<uint64_t>(_mm_movemask_epi8(any));
#endif
  for (; i + gap < count; ++i) {
    uint64_t a, b;
    std::memcpy(&a, e + i, 8);
    std::memcpy(&b, e + i + gap, 8);
    const uint64_t less = 0 - static_cast<uint64_t>(e[i].Key < e[i + gap].Key);
    const uint64_t flip = (a ^ b) & less;
    a ^= flip;
    b ^= flip;
    std::memcpy(e + i, &a, 8);
    std::memcpy(e + i + gap, &b, 8);
    swapped |= less;
  }
  return swapped != 0;
}

}  // namespace

// Once the gap is 1 it stays 1, and passes repeat until one swaps nothing: bubble sort, which
// never swaps equal keys, so it ends in the stable order of the entries as they are then. The
// stable insertion sort gives that same order in one pass over an almost sorted list.
void CombSort(std::span<TSortEntry> entries) {
  const int64_t count = static_cast<int64_t>(entries.size());
  TSortEntry* e = entries.data();
  int64_t gap = count;
  for (;;) {
    gap = static_cast<int64_t>(static_cast<ld>(gap) / 1.3L);
    if (gap == 0) gap = 1;
    if (gap == 9 || gap == 10) gap = 11;
    if (gap == 1) break;
    CombPass(e, count, gap);
  }
  for (int64_t i = 1; i < count; ++i) {
    const TSortEntry t = e[i];
    int64_t j = i;
    for (; j > 0 && e[j - 1].Key < t.Key; --j) e[j] = e[j - 1];
    e[j] = t;
  }
}

TRenderer::TRenderer(int32_t far, int32_t near)
    : planes_{{-1, 0, 0, far}, {1, 0, 0, WrapSub(0, near)}, {1, 1, 0, 0}, {1, -1, 0, 0}, {1, 0, 1, 0}, {1, 0, -1, 0}} {
  for (TPart& part : parts_) {
    part.clipA.reserve(64);
    part.clipB.reserve(64);
  }
}

namespace {

// Below these sizes a frame's stage is not worth handing to another thread (for the fill see
// kParallelFillArea).
constexpr int32_t kParallelVertices = 4096;
constexpr int32_t kParallelItems = 1024;
constexpr int32_t kParallelFill = 64;
// Each band takes only the polygons that reach it, so many small polygons pay for bands too.
constexpr int32_t kParallelFillItems = 4096;

// A large frame's objects are listed in more parts than there are threads, so that a thread
// that finishes its own share early (or starts late, on a busy machine) can take the parts the
// other has not begun.
int32_t PartsFor(int32_t threads) { return std::min(TFrameWorkers::kMaxThreads, 2 * threads); }

// Splits the object slots into parts contiguous shares by weight: part k starts at the first
// slot where the weight of the objects before it reaches k / parts of total; bounds[parts] is
// the number of slots.
template <typename Weight>
void SplitObjects(const TRenderScene& scene, int32_t parts, int64_t total, Weight weight, size_t* bounds) {
  const size_t slots = scene.Objects.size();
  std::fill(bounds, bounds + parts + 1, slots);
  bounds[0] = 0;
  int64_t seen = 0;
  int32_t k = 1;
  for (size_t slot = 0; slot < slots && k < parts; ++slot) {
    while (k < parts && seen >= total * k / parts) bounds[static_cast<size_t>(k++)] = slot;
    if (scene.Objects[slot]) seen += weight(*scene.Objects[slot]);
  }
}

}  // namespace

void TRenderer::Render(const TRenderScene& scene, cScreen& screen) {
  if (scene.Eye == nullptr) return;
  int64_t vertices = 0;
  if (workers_.Threads() > 1)
    for (const auto& o : scene.Objects)
      if (o) vertices += o->Polygons.Vertices.Count();
  if (vertices < kParallelVertices || !BuildInParts(scene, screen, PartsFor(workers_.Threads()))) {
    if (vertices >= kParallelVertices) {
      boxesFresh_ = true;  // the parts transformed every object
    } else {
      EyeTransform(scene);
    }
    BuildList(scene, screen);
    ProjectAndShade(scene, screen);
  }
  if (itemCount_ > 0) Sort();
  Draw(screen);
}

bool TRenderer::BuildInParts(const TRenderScene& scene, const cScreen& screen, int32_t parts) {
  const TMatrix3 eyeInverse = Transpose(scene.Eye->WorldMatrix);
  const size_t slots = scene.Objects.size();
  if (boxes_.size() < slots) boxes_.resize(slots);
  boxesFresh_ = true;  // each part boxes its objects before it lists them
  // Part k takes the objects that start in its share of the polygons. A child reads its
  // parent's eye coordinates, so with children every object is transformed before any is
  // listed (two hand-offs instead of one).
  int64_t polygons = 0;
  bool children = false;
  for (const auto& o : scene.Objects)
    if (o) {
      polygons += o->Polygons.Count();
      children = children || o->Parent != nullptr;
    }
  size_t bounds[TFrameWorkers::kMaxThreads + 1];
  SplitObjects(scene, parts, polygons, [](const THObj3D& o) { return o.Polygons.Count(); }, bounds);
  const TShadeLight light = FrameLight(scene, screen);
  const TRatioRound stretch(screen.Width(), screen.Height());
  // Part k's projected corners start at k * kVertexCapacity: no part needs more room.
  const size_t room = static_cast<size_t>(parts) * kVertexCapacity;
  if (points_.size() < room) points_.resize(room);
  auto transform = [&](int32_t part) {
    for (size_t slot = bounds[static_cast<size_t>(part)]; slot < bounds[static_cast<size_t>(part) + 1]; ++slot)
      TransformObject(scene, eyeInverse, slot);
  };
  auto build = [&](int32_t part) {
    TPart& p = parts_[part];
    p.itemCount = 0;
    p.vertexTotal = 0;
    p.full = false;
    p.limited = false;
    p.area = 0;
    p.pointBase = part * kVertexCapacity;
    for (size_t slot = bounds[static_cast<size_t>(part)]; slot < bounds[static_cast<size_t>(part) + 1]; ++slot) {
      BuildObject(p, scene, slot, stretch, true);
      if (p.full || p.limited) return;  // the frame is listed again on one thread
    }
    GrowShadeBuffers(p, p.itemCount);
    p.area = ProjectItems(p, 0, p.itemCount, screen.Width(), screen.Height());
    ShadeItems(p, 0, p.itemCount, scene, screen, light);
  };
  if (children) {
    workers_.Run(parts, transform);
    workers_.Run(parts, build, TFrameWorkers::TAfter::kSleep);  // the join and the sort follow
  } else {
    workers_.Run(
        parts,
        [&](int32_t part) {
          transform(part);
          build(part);
        },
        TFrameWorkers::TAfter::kSleep);  // the join and the sort follow
  }
  int64_t items = 0, corners = 0;
  for (int32_t part = 0; part < parts; ++part) {
    const TPart& p = parts_[part];
    if (p.full || p.limited) return false;
    items += p.itemCount;
    corners += p.vertexTotal;
  }
  if (items > kMaxItems || corners > kVertexCapacity) return false;
  // The join: keys and draw records in object order, numbered as on one thread.
  TPart& whole = parts_[0];
  whole.itemStart = whole.vertexStart = 0;
  GrowShadeBuffers(whole, static_cast<int32_t>(items));
  int32_t item = whole.itemCount, corner = whole.vertexTotal;
  fillArea_ = whole.area;
  for (int32_t part = 1; part < parts; ++part) {
    TPart& p = parts_[part];
    p.itemStart = item;
    p.vertexStart = corner;
    for (int32_t i = 0; i < p.itemCount; ++i) {
      whole.order[static_cast<size_t>(item + i)] = {p.order[static_cast<size_t>(i)].Key, item + i};
      whole.draws[static_cast<size_t>(item + i)] = p.draws[static_cast<size_t>(i)];
    }
    item += p.itemCount;
    corner += p.vertexTotal;
    fillArea_ += p.area;
  }
  partsUsed_ = parts;
  itemCount_ = drawCount_ = item;
  vertexTotal_ = corner;
  boxesFresh_ = false;
  return true;
}

TRenderItem TRenderer::Item(int32_t i) const {
  const TPart& p = PartOfItem(i);
  TRenderItem item = p.items.at(static_cast<size_t>(i - p.itemStart));
  item.First += p.vertexStart;
  return item;
}

TIntVec3 TRenderer::Corner(int32_t i) const {
  const TPart& p = PartOfCorner(i);
  return p.vertices.at(static_cast<size_t>(i - p.vertexStart));
}

TPoint TRenderer::Point(int32_t i) const {
  const TPart& p = PartOfCorner(i);
  return points_.at(static_cast<size_t>(p.pointBase + i - p.vertexStart));
}

const TRenderer::TPart& TRenderer::PartOfItem(int32_t i) const {
  int32_t k = partsUsed_ - 1;
  while (k > 0 && i < parts_[k].itemStart) --k;
  return parts_[k];
}

const TRenderer::TPart& TRenderer::PartOfCorner(int32_t i) const {
  int32_t k = partsUsed_ - 1;
  while (k > 0 && i < parts_[k].vertexStart) --k;
  return parts_[k];
}

// Q maps the object's body frame into the eye's: eye^T * object; the offset is the object's
// origin seen from the eye.
void TRenderer::EyeTransform(const TRenderScene& scene) {
  const TMatrix3 eyeInverse = Transpose(scene.Eye->WorldMatrix);
  const size_t slots = scene.Objects.size();
  // Every occupied slot's box is written below; BuildList reads no other.
  if (boxes_.size() < slots) boxes_.resize(slots);
  boxesFresh_ = true;
  int64_t vertices = 0;
  for (const auto& o : scene.Objects)
    if (o) vertices += o->Polygons.Vertices.Count();
  const int32_t parts = vertices >= kParallelVertices ? workers_.Threads() : 1;
  if (parts == 1) {
    for (size_t slot = 0; slot < slots; ++slot) TransformObject(scene, eyeInverse, slot);
    return;
  }
  // Part k takes the objects that start in its share of the vertices.
  size_t bounds[TFrameWorkers::kMaxThreads + 1];
  SplitObjects(scene, parts, vertices, [](const THObj3D& o) { return o.Polygons.Vertices.Count(); }, bounds);
  workers_.Run(parts, [&](int32_t part) {
    for (size_t slot = bounds[static_cast<size_t>(part)]; slot < bounds[static_cast<size_t>(part) + 1]; ++slot)
      TransformObject(scene, eyeInverse, slot);
  });
}

void TRenderer::TransformObject(const TRenderScene& scene, const TMatrix3& eyeInverse, size_t slot) {
  if (!scene.Objects[slot]) return;
  const THObj3D& eye = *scene.Eye;
  THObj3D& o = *scene.Objects[slot];
  const TEyeTransform transform(MatMul(eyeInverse, o.WorldMatrix),
                                MatTVec(eye.WorldMatrix, Sub(o.WorldPosition, eye.WorldPosition)));
  TVertex& vertices = o.Polygons.Vertices;
  const int32_t count = vertices.Count();
  TBox box;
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
  boxes_[slot] = box;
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
}

void TRenderer::BuildList(const TRenderScene& scene, const cScreen& screen) {
  // The clipper sees z stretched by the aspect Width / Height.
  const TRatioRound stretch(screen.Width(), screen.Height());
  TPart& p = parts_[0];
  p.itemCount = 0;
  p.vertexTotal = 0;
  p.full = false;
  p.limited = false;
  p.itemStart = p.vertexStart = p.pointBase = 0;
  partsUsed_ = 1;
  for (size_t slot = 0; slot < scene.Objects.size() && !p.full; ++slot) BuildObject(p, scene, slot, stretch, false);
  itemCount_ = p.itemCount;
  vertexTotal_ = p.vertexTotal;
  boxesFresh_ = false;
}

// The object's polygons onto the part's list; with stopAtLimit the list stops where a polygon
// meets the item limit.
void TRenderer::BuildObject(TPart& part, const TRenderScene& scene, size_t slot, const TRatioRound& stretch,
                            bool stopAtLimit) {
  if (!scene.Objects[slot]) return;
  THObj3D& o = *scene.Objects[slot];
  const bool inside = boxesFresh_ && slot < boxes_.size() && BoxInside(boxes_[slot], stretch, scene.Zoom);
  for (int32_t i = 0; i < o.Polygons.Count() && !part.full && !(stopAtLimit && part.limited); ++i)
    AddPolygon(part, o, o.Polygons[i], stretch, scene.Zoom, inside);
}

// Every corner in the box lies inside every clipping plane: each plane's 64-bit value over the
// box (linear, so extreme at its corners) is positive and below 2^31, where the 32-bit wrapping
// sum of Distance equals it. The stretch and the halving for zoom are monotone, so the box's
// image bounds every clipper corner made from the object's own vertices.
bool TRenderer::BoxInside(const TBox& box, const TRatioRound& stretch, bool zoom) const {
  if (box.empty) return false;
  int64_t x0 = box.min.x, x1 = box.max.x;
  if (zoom) {
    x0 /= 2;
    x1 /= 2;
  }
  const int64_t za = stretch(box.min.z), zb = stretch(box.max.z);
  const int64_t lo[3] = {x0, box.min.y, std::min(za, zb)}, hi[3] = {x1, box.max.y, std::max(za, zb)};
  for (const TClipPlane& plane : planes_) {
    const int64_t k[3] = {plane.a, plane.b, plane.c};
    int64_t least = plane.d, most = plane.d;
    for (int i = 0; i < 3; ++i) {
      least += k[i] * (k[i] >= 0 ? lo[i] : hi[i]);
      most += k[i] * (k[i] >= 0 ? hi[i] : lo[i]);
    }
    if (least <= 0 || most >= (int64_t{1} << 31)) return false;
  }
  return true;
}

// Dot(t, normal) > 0 with t the unit vector from the corner r to the eye. Normalising t does
// not change the sign, so when the unnormalised product is far from 0 its sign decides; only
// nearly edge-on polygons take the path with the unit vector.
bool FacesEyeExtended(const TIntVec3& r, const Vector_d& normal) {
  const ld dot = -(r.x * static_cast<ld>(normal.X) + r.y * static_cast<ld>(normal.Y) + r.z * static_cast<ld>(normal.Z));
  const ld size = (std::fabs(static_cast<ld>(r.x)) + std::fabs(static_cast<ld>(r.y)) + std::fabs(static_cast<ld>(r.z))) *
                  (std::fabs(normal.X) + std::fabs(normal.Y) + std::fabs(normal.Z));
  if (std::fabs(dot) > size * 1e-12L) return dot > 0;
  Vector_d toEye;
  toEye.SetFromInt(r);
  toEye.Normalize();
  toEye.Negate();
  return Vector_d::Dot(toEye, normal) > 0;
}

// In double the product and the size are within 4 units in the last place (of size) of their
// long double values, so a product clear of the threshold by 0.1% decides the same way.
bool FacesEye(const TIntVec3& r, const Vector_d& normal) {
  const double x = r.x, y = r.y, z = r.z;
  const double dot = -(x * normal.X + y * normal.Y + z * normal.Z);
  const double size = (std::fabs(x) + std::fabs(y) + std::fabs(z)) *
                      (std::fabs(normal.X) + std::fabs(normal.Y) + std::fabs(normal.Z));
  if (std::fabs(dot) > size * 1.001e-12) return dot > 0;
  return FacesEyeExtended(r, normal);
}

void TRenderer::AddPolygon(TPart& part, const THObj3D& o, TPolygon& poly, const TRatioRound& stretch, bool zoom,
                           bool objectInside) {
  if (poly.Indices.empty()) return;
  const TVertexRecord* reference = ResolveVertex(o, poly.Indices[0]);
  if (reference == nullptr) return;
  // A stored normal decides the facing test before any corner is gathered, so a polygon that
  // faces away costs that test alone.
  if (poly.HasNormal && !FacesEye(reference->Eye, poly.EyeNormal)) return;
  std::vector<TIntVec3>& clipA = part.clipA;
  std::vector<TIntVec3>& clipB = part.clipB;
  // The usual case: the facing test done, the object wholly inside the view and every corner
  // one of its own vertices, so the corners go to the list unclipped.
  if (poly.HasNormal && objectInside) {
    const TVertex& vertices = o.Polygons.Vertices;
    const uint32_t count = static_cast<uint32_t>(vertices.Count());
    const size_t n = poly.Indices.size();
    clipA.resize(n);
    TIntVec3* corner = clipA.data();
    size_t c = 0;
    for (; c < n; ++c) {
      const uint32_t k = static_cast<uint32_t>(poly.Indices[c]);  // parent vertices wrap above count
      if (k >= count) break;
      const TIntVec3& e = vertices[static_cast<int32_t>(k)].Eye;
      corner[c] = {zoom ? e.x / 2 : e.x, e.y, stretch(e.z)};
    }
    if (c == n) {
      StoreItem(part, poly);
      return;
    }
  }
  clipA.clear();
  bool own = true;  // every corner is one of the object's own vertices
  for (int32_t k : poly.Indices) {
    const TVertexRecord* v = ResolveVertex(o, k);
    if (v == nullptr) continue;
    own = own && k >= 0;
    TIntVec3 corner{v->Eye.x, v->Eye.y, stretch(v->Eye.z)};
    if (zoom) corner.x /= 2;
    clipA.push_back(corner);
  }
  if (!poly.HasNormal) {
    poly.EyeNormal = DerivedNormal(o, poly, clipA.size());
    if (!FacesEye(reference->Eye, poly.EyeNormal)) return;
  }

  if (!(objectInside && own) && !AllInside(clipA)) {
    for (const TClipPlane& plane : planes_) {
      ClipPolygon(clipA, clipB, plane);
      std::swap(clipA, clipB);
      if (clipA.empty()) return;
    }
  }
  StoreItem(part, poly);
}

// A polygon with every corner inside every plane passes the clipper unchanged.
bool TRenderer::AllInside(const std::vector<TIntVec3>& corners) const {
  for (const TIntVec3& c : corners)
    for (const TClipPlane& plane : planes_)
      if (!plane.Inside(c)) return false;
  return true;
}

// While the list is at its limit, further polygons overwrite the last record, which is never
// drawn; a frame whose corners would overflow the corner buffer ends its list there. The
// buffers grow to what a frame needs and keep their size for the next frames.
void TRenderer::StoreItem(TPart& part, const TPolygon& poly) {
  const int32_t count = static_cast<int32_t>(part.clipA.size());
  const int32_t total = part.vertexTotal + count;  // clipA is small: no overflow
  if (total > kVertexCapacity) {
    part.full = true;
    return;
  }
  if (part.itemCount >= part.itemRoom || total > part.vertexRoom) Grow(part, total);
  TRenderItem& item = part.items[static_cast<size_t>(part.itemCount)];
  item.First = part.vertexTotal;
  item.Count = count;
  item.Colour = poly.Colour;
  item.Specular = poly.Specular;
  item.Ambient = poly.Ambient;
  item.Normal = poly.EyeNormal;
  item.Key = poly.Priority;
  std::copy(part.clipA.begin(), part.clipA.end(), part.vertices.begin() + part.vertexTotal);
  part.vertexTotal = total;
  if (part.itemCount < kMaxItems) {
    ++part.itemCount;
  } else {
    part.limited = true;
  }
}

// Room for one more item and for `vertices` corners: the buffers at least double, up to their
// capacities, so a frame grows them a few times at most and later frames not at all.
void TRenderer::Grow(TPart& part, int32_t vertices) {
  if (part.itemCount >= part.itemRoom) {
    part.itemRoom = std::clamp(2 * part.itemRoom, part.itemCount + 1, kItemCapacity);
    part.items.resize(static_cast<size_t>(part.itemRoom));
  }
  if (vertices > part.vertexRoom) {
    part.vertexRoom = std::clamp(2 * part.vertexRoom, vertices, kVertexCapacity);
    part.vertices.resize(static_cast<size_t>(part.vertexRoom));
  }
}

// Items in equal parts, one per thread; each item's corners and shade are its own.
// Also measures the fill: the sum of the items' box areas, which decides whether row bands are
// worth filling on several threads.
void TRenderer::Project(const cScreen& screen) { ProjectParts(screen, nullptr); }

// Project and Shade in one job: each part projects and shades its own items, so a frame hands
// work to the helper threads once instead of twice.
void TRenderer::ProjectAndShade(const TRenderScene& scene, const cScreen& screen) { ProjectParts(screen, &scene); }

void TRenderer::ProjectParts(const cScreen& screen, const TRenderScene* shade) {
  drawCount_ = itemCount_;
  if (points_.size() < static_cast<size_t>(vertexTotal_)) points_.resize(static_cast<size_t>(vertexTotal_));
  TShadeLight light;
  if (shade != nullptr) light = FrameLight(*shade, screen);
  GrowShadeBuffers(parts_[0], itemCount_);
  const int32_t parts = itemCount_ >= kParallelItems ? workers_.Threads() : 1;
  int64_t area[TFrameWorkers::kMaxThreads] = {};
  workers_.Run(
      parts,
      [&](int32_t k) {
        const int32_t begin = PartBound(itemCount_, k, parts), end = PartBound(itemCount_, k + 1, parts);
        area[k] = ProjectItems(parts_[0], begin, end, screen.Width(), screen.Height());
        if (shade != nullptr) ShadeItems(parts_[0], begin, end, *shade, screen, light);
      },
      // After shading the sort follows: the helpers sleep at once.
      shade != nullptr ? TFrameWorkers::TAfter::kSleep : TFrameWorkers::TAfter::kSpin);
  fillArea_ = 0;
  for (int32_t k = 0; k < parts; ++k) fillArea_ += area[k];
}

void TRenderer::GrowShadeBuffers(TPart& part, int32_t count) {
  if (part.draws.size() < static_cast<size_t>(count)) {
    part.draws.resize(static_cast<size_t>(count));
    part.order.resize(static_cast<size_t>(count));
  }
}

int64_t TRenderer::ProjectItems(TPart& part, int32_t begin, int32_t end, int32_t width, int32_t height) {
  if (begin >= end) return 0;
  // Items keep their corners one after another in list order: one run projects them all.
  const TRenderItem& back = part.items[static_cast<size_t>(end - 1)];
  const int32_t first = part.items[static_cast<size_t>(begin)].First, last = back.First + std::max(back.Count, 0);
  ProjectPoints(part.vertices.data() + first, points_.data() + part.pointBase + first, last - first, width, height);
  int64_t area = 0;
  for (int32_t i = begin; i < end; ++i) {
    const TRenderItem& item = part.items[static_cast<size_t>(i)];
    if (item.Count <= 0) continue;
    const TPoint* p = points_.data() + part.pointBase + item.First;
    int32_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    // Corners in pairs: most polygons have three or four, which a vectorised loop would spend
    // more on setting up than on the corners.
    int32_t c = 1;
    for (; c + 1 < item.Count; c += 2) {
      x0 = std::min({x0, p[c].x, p[c + 1].x});
      x1 = std::max({x1, p[c].x, p[c + 1].x});
      y0 = std::min({y0, p[c].y, p[c + 1].y});
      y1 = std::max({y1, p[c].y, p[c + 1].y});
    }
    if (c < item.Count) {
      x0 = std::min(x0, p[c].x);
      x1 = std::max(x1, p[c].x);
      y0 = std::min(y0, p[c].y);
      y1 = std::max(y1, p[c].y);
    }
    area += std::min<int64_t>(int64_t{x1} - x0, width) * std::min<int64_t>(int64_t{y1} - y0, height);
    TDrawRecord& d = part.draws[static_cast<size_t>(i)];
    d.Top = y0;
    d.Bottom = y1;
  }
  return area;
}

// Direction towards the parallel light in eye axes: the beam runs along LightVector in the
// emitter's body axes (in the eye's when there is no emitter).
Vector_d TRenderer::ParallelLight(const TRenderScene& scene) const {
  TIntVec3 l = scene.LightVector;
  if (scene.Emitter != nullptr) l = MatTVec(scene.Eye->WorldMatrix, MatVec(scene.Emitter->WorldMatrix, l));
  Vector_d p;
  p.SetFromInt(l);
  p.Normalize();
  p.Negate();
  return p;
}

TShadeLight TRenderer::FrameLight(const TRenderScene& scene, const cScreen& screen) {
  TShadeLight light;
  if (scene.Parallel != 0) {
    light.Source = TShadeLight::kParallel;
    light.Beam = ParallelLight(scene);
  } else if (scene.Emitter != nullptr) {
    light.Source = TShadeLight::kPoint;
    light.EmitterPos.SetFromInt(
        MatTVec(scene.Eye->WorldMatrix, Sub(scene.Emitter->WorldPosition, scene.Eye->WorldPosition)));
  } else {
    light.Source = TShadeLight::kEye;
  }
  format_ = screen.BitsPerPixel() == 16 ? PixelFormat::k555 : PixelFormat::k888;
  light.Format = format_;
  light.TrueColour = screen.TrueColour() != 0;
  return light;
}

void TRenderer::Shade(const TRenderScene& scene, const cScreen& screen) {
  const TShadeLight light = FrameLight(scene, screen);
  GrowShadeBuffers(parts_[0], itemCount_);
  const int32_t parts = itemCount_ >= kParallelItems ? workers_.Threads() : 1;
  workers_.Run(parts, [&](int32_t k) {
    ShadeItems(parts_[0], PartBound(itemCount_, k, parts), PartBound(itemCount_, k + 1, parts), scene, screen, light);
  });
}

namespace {

// RoundEven(s / n) for n > 0, exactly: |s / n| < 2^31, so the long double quotient is never
// nearer a half than its rounding error unless the exact quotient is that half.
int32_t RoundedMean(int64_t s, int64_t n) {
  int64_t q = s / n, r = s % n;
  if (r < 0) {
    r += n;
    --q;
  }
  if (2 * r > n || (2 * r == n && (q & 1) != 0)) ++q;
  return static_cast<int32_t>(q);
}

bool IsPowerOfTwo(int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

TCentroid::TCentroid(int32_t width, int32_t height) : unstretch_(height, width) {
  num_ = unstretch_.Num();
  const int64_t den = unstretch_.Den();
  // With 0 <= num <= den the scaled z is no larger than z: TRatioRound's clamp never acts.
  shift_ = IsPowerOfTwo(den) && num_ >= 0 && num_ <= den ? std::countr_zero(static_cast<uint64_t>(den)) : -1;
  bias_ = shift_ > 0 ? (int64_t{1} << (shift_ - 1)) - 1 : 0;
  odd_ = shift_ > 0 ? 1 : 0;
}

TIntVec3 TCentroid::General(const TIntVec3* corners, int32_t count) const {
  if (count <= 0) return {};
  return MeanOf(corners, count, [this](int32_t z) { return int64_t{unstretch_(z)}; });
}

TIntVec3 TCentroid::Mean(int64_t sx, int64_t sy, int64_t sz, int32_t count) {
  if (IsPowerOfTwo(count)) {
    const int k = std::countr_zero(static_cast<uint32_t>(count));
    const int64_t bias = k > 0 ? (int64_t{1} << (k - 1)) - 1 : 0, odd = k > 0 ? 1 : 0;
    return {Narrow(RoundShift(sx, k, bias, odd)), Narrow(RoundShift(sy, k, bias, odd)),
            Narrow(RoundShift(sz, k, bias, odd))};
  }
  return {RoundedMean(sx, count), RoundedMean(sy, count), RoundedMean(sz, count)};
}

// cr and cb are within 8u (u = 2^-53, one rounding relative to its result) of the sum of their
// absolute terms of the long double form's values, the decimal constants' own rounding
// included, and the luminance within 8u of itself. 1.402 * cr and the others add their
// constants' rounding and the products' and sum's (3u of the absolute terms). A channel value
// y + Off adds its own rounding, u * (|y| + |Off|): the |Off| part is folded in here (8u where
// 4u would do), the |y| part is the caller's. ErrOff is the largest of the three channels'.
TShadeColour::TShadeColour(const TRgb& base) : Base(base) {
  constexpr double u = kUnit;
  const double r = base.r, g = base.g, b = base.b;
  const double cr = 0.5 * r - 0.4187 * g - 0.0813 * b;
  const double cb = -0.1687 * r - 0.3313 * g + 0.5 * b;
  Lum = 0.299 * r + 0.587 * g + 0.114 * b;
  LumU = Lum * u;
  OffR = 1.402 * cr;
  OffG = -0.3441 * cb - 0.7141 * cr;
  OffB = 1.772 * cb;
  const double errCr = 8 * u * (0.5 * r + 0.4187 * g + 0.0813 * b);
  const double errCb = 8 * u * (0.1687 * r + 0.3313 * g + 0.5 * b);
  const double acr = std::fabs(cr), acb = std::fabs(cb);
  const double errR = 1.402 * errCr + 8 * u * 1.402 * acr;
  const double errG = 0.3441 * errCb + 0.7141 * errCr + 8 * u * (0.3441 * acb + 0.7141 * acr);
  const double errB = 1.772 * errCb + 8 * u * 1.772 * acb;
  ErrOff = std::max({errR, errG, errB});
}

void ShadeSurfaceExtended(TRenderItem& item, const TShadeLight& light, const TRgb& base) {
  Vector_d q;  // towards the eye
  q.SetFromInt(item.Centroid);
  q.Negate();
  q.Normalize();
  const double g = Vector_d::Dot(q, item.Normal);
  if (g < 0 || !(IsBaseColour(item.Colour) || IsFixedColour(item.Colour))) {
    item.Colour = -1;  // facing away, or a colour number without a table entry: not drawn
    return;
  }
  if (IsFixedColour(item.Colour)) {
    item.Index = item.Colour + 192;
    return;
  }
  if (!light.TrueColour) {
    const int32_t shade = std::clamp(RoundEven((1 - static_cast<ld>(g)) * 12), 0, TColourTable::kShades - 1);
    item.Index = shade + item.Colour * TColourTable::kShades + 10;
    return;
  }
  item.Index = base.r;
  item.Green = base.g;
  item.Blue = base.b;
  Vector_d p;
  if (light.Source == TShadeLight::kParallel) {
    p = light.Beam;
  } else if (light.Source == TShadeLight::kPoint) {
    Vector_d c;
    c.SetFromInt(item.Centroid);
    p = light.EmitterPos;
    p.Subtract(c);
    p.Normalize();
  } else {
    p = q;
  }
  const double diffuse = Vector_d::Dot(p, item.Normal);
  Vector_d r = item.Normal;  // p mirrored about the normal
  r.Scale(2 * diffuse);
  r.Subtract(p);
  const double w = Vector_d::Dot(q, r);
  const double highlight = w >= 0 ? Power(w, 20) : 0;
  ShadeRGB(item, highlight, diffuse, light.Format);
}

namespace {

// The double form's error bounds, each a constant under two conditions checked per polygon:
// the normal's |n|1 <= kUnitSum, and the light direction p has |p_i| <= 1 + 2^-40 and
// |p|1 <= kUnitSum (a unit vector has |v|1 <= sqrt(3) = 1.7320...; the world's normals are
// unit vectors or zero, so any other polygon is simply shaded in long double). u = 2^-53 is one
// rounding relative to its result.
constexpr double kUnitSum = 1.75;
// q (towards the eye) and p (towards a point light) are within 8u per component of the long
// double form's: that form rounds the length once to double and divides, within 2u of the
// exact unit vector; here the sum of squares (3u), the square root (1.5u + u), the reciprocal
// (u) and the product (u) keep within 4.5u of it, 6.5u in all. A dot product with n then
// differs by 8u * |n|1 plus the two forms' own rounding (3u and u of |n|1): 16u * 1.75 = 28u.
constexpr double kErrG = 28 * kUnit;
// diffuse = p . n: 16u * |n|1 (p computed, as q) or 8u * |n|1 (the parallel beam, which both
// forms use as it is): at most 28u. |diffuse| <= (1 + 2^-40) * 1.75 * (1 + 3u) < 1.7501.
constexpr double kErrD = 28 * kUnit;
static_assert(1.01 * kErrD < 28.3 * kUnit);  // as taken in the channels' bound
// w = q . r with r = 2 * diffuse * n - p: |r|1 <= (2 * 1.7501 * 1.75 + 1.75)(1 + 2u) < 7.88;
// r is off by 2 * kErrD * |n_i| + |p's error| per component plus its rounding (2u), w by q's
// 8u on each |r_i|, by r's error and by its rounding:
// 2 * (16u * 7.88 + 2 * 1.75 * 28u + 3 * 8u + 4u * 1.75 * 1.7501) = 520.7u.
constexpr double kErrW = 530 * kUnit;
// The 8-bit shade (1 - g) * 12: 12 * kErrG from g, 48u * (1 + g) for its own rounding and the
// long double form's, g < 1.7501: 468u.
constexpr double kErrShade = 470 * kUnit;
// A channel value's distance from the long double form's, over the colour's Lum * u (derived
// beside the channels in ShadeDouble): per unit |1 - a| and per unit |a|.
constexpr double kErrPerAmbientShare = 104, kErrPerAmbient = 26;
// Scaled luminance values below this keep every channel value (y plus a chrominance term of a
// few hundred) below 2^30, where RoundNear is exact and the channel sums fit 32 bits.
constexpr double kMaxLuminance = 0x1p29;

// Rounds v to the nearest integer (ties to even) into n and tells whether v is further than
// bound from every half-integer; |v| < 2^51 is the caller's to ensure.
bool RoundNear(double v, double bound, int32_t& n) {
  const double r = (v + kRound) - kRound;
  n = static_cast<int32_t>(r);
  return std::fabs(std::fabs(v - r) - 0.5) > bound;
}

// The long double form's parallel beam passes the fast path's conditions on p.
bool BeamFits(const TShadeLight& light) {
  constexpr double kOne = 1 + 0x1p-40;
  const Vector_d& b = light.Beam;
  return std::fabs(b.X) <= kOne && std::fabs(b.Y) <= kOne && std::fabs(b.Z) <= kOne &&
         std::fabs(b.X) + std::fabs(b.Y) + std::fabs(b.Z) <= kUnitSum;
}

// ShadeSurface's work; beamFits is BeamFits(light), found once per frame by ShadeItems.
[[gnu::always_inline]] inline void ShadeDouble(TRenderItem& item, const TShadeLight& light, bool beamFits,
                                               const TShadeColour& colour) {
  constexpr double u = kUnit;
  const bool fixed = IsFixedColour(item.Colour);
  if (!fixed && !IsBaseColour(item.Colour)) {
    item.Colour = -1;
    return;
  }
  const double cx = item.Centroid.x, cy = item.Centroid.y, cz = item.Centroid.z;
  const double nx = item.Normal.X, ny = item.Normal.Y, nz = item.Normal.Z;
  const double squares = cx * cx + cy * cy + cz * cz;  // 0 or at least 1
  const double n1 = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
  if (!(squares > 0 && n1 <= kUnitSum)) return ShadeSurfaceExtended(item, light, colour.Base);
  const double toEye = -1 / std::sqrt(squares);
  const double qx = cx * toEye, qy = cy * toEye, qz = cz * toEye;
  const double g = qx * nx + qy * ny + qz * nz;
  if (!(std::fabs(g) > kErrG)) return ShadeSurfaceExtended(item, light, colour.Base);
  if (g < 0) {
    item.Colour = -1;
    return;
  }
  if (fixed) {
    item.Index = item.Colour + 192;
    return;
  }
  if (!light.TrueColour) {
    int32_t shade;
    if (!RoundNear((1 - g) * 12, kErrShade, shade)) return ShadeSurfaceExtended(item, light, colour.Base);
    item.Index = std::clamp(shade, 0, TColourTable::kShades - 1) + item.Colour * TColourTable::kShades + 10;
    return;
  }

  double px, py, pz;
  if (light.Source == TShadeLight::kParallel) {
    if (!beamFits) return ShadeSurfaceExtended(item, light, colour.Base);
    px = light.Beam.X, py = light.Beam.Y, pz = light.Beam.Z;
  } else if (light.Source == TShadeLight::kPoint) {
    // The differences are the long double form's (both subtract in double).
    const double dx = light.EmitterPos.X - cx, dy = light.EmitterPos.Y - cy, dz = light.EmitterPos.Z - cz;
    const double d = dx * dx + dy * dy + dz * dz;
    if (!(d > 0)) return ShadeSurfaceExtended(item, light, colour.Base);
    const double toLight = 1 / std::sqrt(d);
    px = dx * toLight, py = dy * toLight, pz = dz * toLight;
  } else {
    px = qx, py = qy, pz = qz;
  }
  const double diffuse = px * nx + py * ny + pz * nz;
  const double twice = 2 * diffuse;
  const double rx = nx * twice - px, ry = ny * twice - py, rz = nz * twice - pz;  // p mirrored about n
  const double w = qx * rx + qy * ry + qz * rz;
  if (!(std::fabs(w) > kErrW)) return ShadeSurfaceExtended(item, light, colour.Base);

  // highlight = w^20 by squaring, as Power does: both forms within 19u of the power of their
  // own w, and w's relative error e = kErrW / w < 1e-3 becomes at most 20.6 * e in the power
  // (no division for w >= 1/2: e <= 2 kErrW). Times Specular * 51 (the long double form's
  // highlight * 0.2 * Specular * 255, its 0.2 rounded in long double): two roundings, 8u
  // taken. A white value below 1/4 is off by less than 3% and rounds to 0 in both forms.
  int32_t white = 0;
  if (w > 0) {
    if (!(w > 1000 * kErrW)) return ShadeSurfaceExtended(item, light, colour.Base);
    const double w2 = w * w, w4 = w2 * w2, w8 = w4 * w4, w16 = w8 * w8;
    const double whiteValue = w16 * w4 * (item.Specular * 51);
    if (!(std::fabs(whiteValue) < 0.25)) {
      const double rel = (w >= 0.5 ? 41.2 * kErrW : 20.6 * kErrW / w) + 56 * u;
      if (!(std::fabs(whiteValue) < kSmall && RoundNear(whiteValue, std::fabs(whiteValue) * rel, white)))
        return ShadeSurfaceExtended(item, light, colour.Base);
    }
  }

  // The channels: y + Off with y = Lum * factor, factor = a + (1 - a) * lit. lit is within
  // kErrD of the long double form's (max is 1-Lipschitz) and below 1.7501; 1 - a, the product
  // and the sum round within u each, so factor is within 1.01 |1 - a| kErrD + 8u s of it, where
  // s = |a| + |1 - a| (lit + 1) >= |factor|. y adds Lum * 8u |factor| (the luminance's error)
  // and its rounding, the channel's sum u |y| (TShadeColour): 18.01u Lum s in all, taken as
  // 26u. With lit + 1 < 2.7501 and 1.01 * 28u < 28.3u: Lum u (104 |1 - a| + 26 |a|) + ErrOff.
  const double a = item.Ambient, b = 1 - a;
  const double y = colour.Lum * (a + b * std::max(diffuse, 0.0));
  if (!(std::fabs(y) < kMaxLuminance)) return ShadeSurfaceExtended(item, light, colour.Base);
  const double errC =
      colour.LumU * (kErrPerAmbientShare * std::fabs(b) + kErrPerAmbient * std::fabs(a)) + colour.ErrOff;
  int32_t cr, cg, cb;
#if defined(__SSE2__)
  // RoundNear of red and green in one register, blue in the low half of another, and the
  // channel min(max(c, 0) + white, 255) on the rounded values (integers in double: exact).
  const __m128d round = _mm_set1_pd(kRound), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
  const __m128d bound = _mm_set1_pd(errC), zero = _mm_setzero_pd(), top = _mm_set1_pd(255);
  const __m128d vRG = _mm_add_pd(_mm_set1_pd(y), _mm_loadu_pd(&colour.OffR));
  const __m128d vB = _mm_add_sd(_mm_set_sd(y), _mm_load_sd(&colour.OffB));  // upper lane 0: clear
  const __m128d nRG = _mm_sub_pd(_mm_add_pd(vRG, round), round), nB = _mm_sub_pd(_mm_add_pd(vB, round), round);
  const __m128d offRG = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(vRG, nRG)), half));
  const __m128d offB = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(vB, nB)), half));
  const int clearRG = _mm_movemask_pd(_mm_cmpgt_pd(offRG, bound)), clearB = _mm_movemask_pd(_mm_cmpgt_pd(offB, bound));
  if (clearRG != 3 || (clearB & 1) == 0) return ShadeSurfaceExtended(item, light, colour.Base);
  const __m128d lift = _mm_set1_pd(white);
  const __m128i iRG = _mm_cvttpd_epi32(_mm_min_pd(_mm_add_pd(_mm_max_pd(nRG, zero), lift), top));
  const __m128i iB = _mm_cvttpd_epi32(_mm_min_pd(_mm_add_pd(_mm_max_pd(nB, zero), lift), top));
  cr = _mm_cvtsi128_si32(iRG);
  cg = _mm_cvtsi128_si32(_mm_shuffle_epi32(iRG, 1));
  cb = _mm_cvtsi128_si32(iB);
#else
  const bool clear = RoundNear(y + colour.OffR, errC, cr) & RoundNear(y + colour.OffG, errC, cg) &
                     RoundNear(y + colour.OffB, errC, cb);
  if (!clear) return ShadeSurfaceExtended(item, light, colour.Base);
  // |channel|, |white| < 2^30: the sums fit.
  auto channel = [white](int32_t v) { return std::min(std::max(v, 0) + white, 255); };
  cr = channel(cr), cg = channel(cg), cb = channel(cb);
#endif
  item.Index = colour.Base.r;
  item.Green = colour.Base.g;
  item.Blue = colour.Base.b;
  const uint32_t rr = static_cast<uint32_t>(cr), gg = static_cast<uint32_t>(cg), bb = static_cast<uint32_t>(cb);
  item.Pixel = light.Format == PixelFormat::k555 ? (rr / 8) * 1024 + (gg / 8) * 32 + bb / 8 : rr * 65536 + gg * 256 + bb;
}

}  // namespace

// The same computation in double, deciding every rounding and sign the long double form
// decides: each quantity carries a bound on its distance from that form's value (the
// constants above), and a decision closer to its threshold than the bound goes to
// ShadeSurfaceExtended.
void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TShadeColour& colour) {
  ShadeDouble(item, light, BeamFits(light), colour);
}

// Base colours 0 .. 15 and fixed colours 16 .. 42: the shading terms of a base colour's shade 0
// and a fixed colour's pixel, each worked out at its first use in a run of ShadeItems (the
// colour table and the palette do not change during a frame).
struct TRenderer::TShadeCache {
  static constexpr int32_t kFixed = 27;
  TShadeColour colours[16];
  TShadeColour unlit;  // for the colours ShadeSurface does not light
  uint32_t fixedPixels[kFixed];
  uint32_t colourKnown = 0, fixedKnown = 0;  // bit k: entry k is worked out
  bool beamFits = false;
};

[[gnu::always_inline]] inline void TRenderer::ShadeItem(const TPart& part, TRenderItem& item,
                                                       const TRenderScene& scene, const TShadeLight& light,
                                                       const TCentroid& centroid, TShadeCache& cache) {
  // Centroid in unstretched eye coordinates (z'' = z * Height / Width undoes the aspect factor).
  item.Centroid = centroid(part.vertices.data() + item.First, item.Count);
  if (scene.Zoom) item.Centroid.x = WrapAdd(item.Centroid.x, item.Centroid.x);
  item.Key = WrapAdd(item.Key, item.Centroid.x);
  const TShadeColour* colour = &cache.unlit;
  if (IsBaseColour(item.Colour) && light.TrueColour) {
    const int32_t c = item.Colour;
    if ((cache.colourKnown >> c & 1) == 0) {
      cache.colours[c] = TShadeColour(scene.Colours->Entry(c * TColourTable::kShades));
      cache.colourKnown |= 1u << c;
    }
    colour = &cache.colours[c];
  }
  ShadeDouble(item, light, cache.beamFits, *colour);
}

void TRenderer::ShadeItems(TPart& part, int32_t begin, int32_t end, const TRenderScene& scene, const cScreen& screen,
                           const TShadeLight& light) {
  const TCentroid centroid(screen.Width(), screen.Height());
  TShadeCache cache;
  cache.beamFits = BeamFits(light);
  for (int32_t i = begin; i < end; ++i) {
    TRenderItem& item = part.items[static_cast<size_t>(i)];
    ShadeItem(part, item, scene, light, centroid, cache);
    TDrawRecord& d = part.draws[static_cast<size_t>(i)];
    d.Pixel = PixelOf(item, screen, cache);
    d.First = part.pointBase + item.First;
    d.Count = item.Colour < 0 ? 0 : item.Count;
    part.order[static_cast<size_t>(i)] = {item.Key, i};
  }
}

// The pixel value an item is drawn with: fixed colours through the surface's conversion of
// their table entry, 8-bit shades as palette indices, lit colours as shaded.
uint32_t TRenderer::PixelOf(const TRenderItem& item, const cScreen& screen, TShadeCache& cache) {
  if (item.Colour < 0) return 0;
  if (IsFixedColour(item.Colour)) {
    const int32_t k = item.Colour - 16;
    if ((cache.fixedKnown >> k & 1) == 0) {
      cache.fixedPixels[k] = screen.PixelOfEntry(item.Index);
      cache.fixedKnown |= 1u << k;
    }
    return cache.fixedPixels[k];
  }
  return screen.TrueColour() == 0 ? static_cast<uint32_t>(item.Index) : item.Pixel;
}

namespace {

// The drawn items of the sorted list, each appended to the list of every one of kBands row
// bands that its rows can reach (the filler's own test: from the least row to the greatest
// plus the corner count); n[k] is band k's length. Branch-free, the lengths in registers, and
// the draw records, which the sorted walk reads in no useful order, fetched well ahead.
template <int32_t kBands, typename Record>
void SplitIntoBands(const TSortEntry* order, const Record* draws, int32_t count, const int32_t* top,
                    const int32_t* bottom, TPolygonRef* const* list, int32_t* n) {
  constexpr int32_t kAhead = 16;
  std::array<int32_t, kBands> lo, hi, length{};
  std::array<TPolygonRef*, kBands> out;
  for (int32_t k = 0; k < kBands; ++k) {
    lo[k] = top[k];
    hi[k] = bottom[k];
    out[k] = list[k];
  }
  for (int32_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(draws + order[i + kAhead].Item);
    const Record& d = draws[order[i].Item];
    if (d.Count <= 0) continue;
    const TPolygonRef ref{d.First, d.Count, d.Pixel};
    const int64_t last = int64_t{d.Bottom} + d.Count;
    for (int32_t k = 0; k < kBands; ++k) {
      out[k][length[k]] = ref;  // kept only when the polygon reaches the band
      length[k] += d.Top < hi[k] && last >= lo[k] ? 1 : 0;
    }
  }
  for (int32_t k = 0; k < kBands; ++k) n[k] = length[k];
}

}  // namespace

// Shade has put every item's key into order_ in item order.
void TRenderer::Sort() {
  CombSort(std::span<TSortEntry>(parts_[0].order.data(), static_cast<size_t>(itemCount_)));
}

// Items in sorted order; hidden ones (count 0) are skipped. With more than one thread the
// surface fills horizontal bands of the bitmap in parallel, each band the polygons that reach
// it in drawing order.
void TRenderer::Draw(cScreen& screen) {
  const std::vector<TSortEntry>& order = parts_[0].order;
  const std::vector<TDrawRecord>& draws = parts_[0].draws;
  const int32_t count = std::min(drawCount_, static_cast<int32_t>(order.size()));
  const int32_t parts = count >= kParallelFill && (fillArea_ >= kParallelFillArea || count >= kParallelFillItems) &&
                                screen.DrawsRowBands()
                            ? workers_.Threads()
                            : 1;
  if (parts == 1) {
    batch_.clear();
    for (int32_t i = 0; i < count; ++i) {
      const TDrawRecord& d = draws[static_cast<size_t>(order[static_cast<size_t>(i)].Item)];
      if (d.Count > 0) batch_.push_back({d.First, d.Count, d.Pixel});
    }
    screen.DrawPolygons(points_.data(), batch_.data(), static_cast<int32_t>(batch_.size()), INT32_MIN, INT32_MAX);
    return;
  }
  // The bands' shares of the list, in drawing order, made in one pass over the sorted list:
  // every polygon whose rows can reach a band (the filler's own test, from the rows Project
  // recorded) is appended to that band's list. The walk of the sorted order reads the draw
  // records at random, so it is made once here rather than by every band.
  workers_.Alert();  // the helpers wake while the lists are made
  const int32_t height = screen.Height();
  int32_t top[TFrameWorkers::kMaxThreads], bottom[TFrameWorkers::kMaxThreads], n[TFrameWorkers::kMaxThreads] = {};
  TPolygonRef* list[TFrameWorkers::kMaxThreads];
  for (int32_t k = 0; k < parts; ++k) {
    top[k] = k == 0 ? INT32_MIN : PartBound(height, k, parts);
    bottom[k] = k == parts - 1 ? INT32_MAX : PartBound(height, k + 1, parts);
    std::vector<TPolygonRef>& band = bands_[k].list;
    if (band.size() < static_cast<size_t>(count)) band.resize(static_cast<size_t>(count));
    list[k] = band.data();
  }
  switch (parts) {
    case 2: SplitIntoBands<2>(order.data(), draws.data(), count, top, bottom, list, n); break;
    case 3: SplitIntoBands<3>(order.data(), draws.data(), count, top, bottom, list, n); break;
    case 4: SplitIntoBands<4>(order.data(), draws.data(), count, top, bottom, list, n); break;
    case 5: SplitIntoBands<5>(order.data(), draws.data(), count, top, bottom, list, n); break;
    case 6: SplitIntoBands<6>(order.data(), draws.data(), count, top, bottom, list, n); break;
    case 7: SplitIntoBands<7>(order.data(), draws.data(), count, top, bottom, list, n); break;
    default: SplitIntoBands<8>(order.data(), draws.data(), count, top, bottom, list, n); break;
  }
  workers_.Run(parts, [&](int32_t k) { screen.DrawPolygons(points_.data(), list[k], n[k], top[k], bottom[k]); });
}

}  // namespace zelk
