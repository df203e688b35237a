#include "runtime/world/x86_kernels.h"

#if defined(ZELK_X86_KERNELS)
#include <cmath>
#include <cstddef>

#include "runtime/world/projection.h"

namespace zelk {

// ---- the eye transform ---------------------------------------------------------------------
//
// Per lane the operations of TEyeTransform::Apply in the same order: s = (q0 x + q1 y) + q2 z,
// rounded by adding and subtracting 1.5 * 2^52. The check differs: big = max(|x|, |y|, |z|)
// bounds the sum of absolute products of row r by rowSum * big, so rowBound_[r] * big exceeds
// twice the error of both s and the extended sum. When |s - n| + rowBound_[r] * big < 0.5
// (in double: rounding is monotonic, so the exact sum is below 0.5 too) the extended sum
// lies strictly within half of n and rounds to it; big < maxCoordinate_ keeps |s| below kLimit.
//
// The results go out as (Local.z, Eye.x, Eye.y, Eye.z), one 16-byte store per record that
// stays inside it and writes Local.z back unchanged.
static_assert(sizeof(TVertexRecord) == 24 && offsetof(TVertexRecord, Eye) == 12);

int32_t TEyeKernels::Sse2(const TEyeTransform& t, TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi,
                          double* nlo, double* nhi) {
  const __m128d sign = _mm_set1_pd(-0.0), round = _mm_set1_pd(kRound), half = _mm_set1_pd(0.5);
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
__attribute__((target("avx2"))) int32_t TEyeKernels::Avx2(const TEyeTransform& t, TVertexRecord* r, int32_t n,
                                                          TIntVec3& lo, TIntVec3& hi) {
  const __m256d sign = _mm256_set1_pd(-0.0), round = _mm256_set1_pd(kRound);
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

void TEyeKernels::Repair(const TEyeTransform& t, TVertexRecord* p, int mask, int lanes, TIntVec3& lo, TIntVec3& hi) {
  for (int k = 0; k < lanes; ++k) {
    if ((mask >> k & 1) == 0) p[k].Eye = t.ApplyExtended(p[k].Local);
    Widen(lo, hi, p[k].Eye);
  }
}

// ---- the projection ------------------------------------------------------------------------
//
// Two corners at a time in SSE2 registers (the same operations per lane as ProjectPoint). A
// corner inside the view pyramid has |y / x| <= 1 and |z / x| <= 1, where ProjectPoint's bound
// is at most its value at 1: that constant bound serves every such corner, and any other
// corner goes to ProjectPoint.
int32_t ProjectPairs(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height) {
  int32_t c = 0;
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
  return c;
}

// ---- the comb sort -------------------------------------------------------------------------
//
// Branch-free exchanges of whole entries (key and item as one 64-bit lane). A group of steps
// reads nothing a step in the group writes, so the result is that of the one-at-a-time pass.
int64_t CombPassPairs(TSortEntry* e, int64_t count, int64_t gap, uint64_t& swapped) {
  int64_t i = 0;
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
  return i;
}

}  // namespace zelk
#endif
