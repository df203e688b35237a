// The renderer's x86 vector kernels, each beside the plain form in its stage's file: the eye
// transform four (AVX2) or two (SSE2) vertices at a time, the projection two corners at a
// time, the comb sort's passes two or four pairs at a time, and a lit polygon's three channels
// in two registers. Per lane a kernel does the plain form's operations in the same order, so
// it gives the same values; where a lane's bound does not decide, it hands that vertex, corner
// or polygon to the plain or extended form. No kernel uses a fused multiply-add, which would
// round differently. ZELK_X86_KERNELS is set where the kernels exist (any x86 with SSE2; the
// AVX2 one is chosen at run time).
#pragma once

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define ZELK_X86_KERNELS 1
#endif

#if defined(ZELK_X86_KERNELS)
#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "runtime/display/screen.h"
#include "runtime/world/eye_transform.h"
#include "runtime/world/fast_rounding.h"
#include "runtime/world/shading.h"
#include "runtime/world/sort.h"

namespace zelk {

// The vector paths of TEyeTransform::ApplyRecords. Each takes whole groups of 4 (2) records
// from the front, returns how many it took and widens lo, hi by them; a group with an unclear
// lane goes through Repair.
struct TEyeKernels {
  // SSE2 has no 32-bit minimum: the box of the cleared groups is kept on the doubles before the
  // offset (nlo, nhi), which ApplyRecords turns into coordinates.
  static int32_t Sse2(const TEyeTransform& t, TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi, double* nlo,
                      double* nhi);
  __attribute__((target("avx2"))) static int32_t Avx2(const TEyeTransform& t, TVertexRecord* r, int32_t n, TIntVec3& lo,
                                                      TIntVec3& hi);
  // A group with an unclear lane: those lanes again in the extended format; the whole group into the
  // integer box.
  static void Repair(const TEyeTransform& t, TVertexRecord* p, int mask, int lanes, TIntVec3& lo, TIntVec3& hi);
};

// ProjectPoints two corners at a time: returns how many corners it projected from the front
// (a corner whose lane is not clear by ProjectPoint itself).
int32_t ProjectPairs(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height);

// The front of one comb sort pass with the given gap, two or four neighbouring i at once
// (gaps of at least 2 or 4): returns the i where the plain pass goes on; swapped is non-zero
// when an exchange was made.
int64_t CombPassPairs(TSortEntry* e, int64_t count, int64_t gap, uint64_t& swapped);

// The channels of a lit polygon: RoundClear of y + offRG[0] (red), y + offRG[1] (green) and
// y + offB (blue) against one bound, each then min(max(c, 0) + white, kChannelMax) (integers in
// double: exact). False when a channel is not clear of its tie. |y| < 2^29 is the caller's to
// ensure, so no range test is needed.
[[gnu::always_inline]] inline bool ShadeChannels(double y, const double* offRG, double offB, double bound,
                                                 int32_t white, int32_t& r, int32_t& g, int32_t& b) {
  const __m128d round = _mm_set1_pd(kRound), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
  const __m128d clear = _mm_set1_pd(bound), zero = _mm_setzero_pd(), top = _mm_set1_pd(TColourModel::kChannelMax);
  const __m128d vRG = _mm_add_pd(_mm_set1_pd(y), _mm_loadu_pd(offRG));
  const __m128d vB = _mm_add_sd(_mm_set_sd(y), _mm_set_sd(offB));  // upper lane 0: clear
  const __m128d nRG = _mm_sub_pd(_mm_add_pd(vRG, round), round), nB = _mm_sub_pd(_mm_add_pd(vB, round), round);
  const __m128d offRGTie = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(vRG, nRG)), half));
  const __m128d offBTie = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(vB, nB)), half));
  const int clearRG = _mm_movemask_pd(_mm_cmpgt_pd(offRGTie, clear));
  const int clearB = _mm_movemask_pd(_mm_cmpgt_pd(offBTie, clear));
  if (clearRG != 3 || (clearB & 1) == 0) return false;
  const __m128d lift = _mm_set1_pd(white);
  const __m128i iRG = _mm_cvttpd_epi32(_mm_min_pd(_mm_add_pd(_mm_max_pd(nRG, zero), lift), top));
  const __m128i iB = _mm_cvttpd_epi32(_mm_min_pd(_mm_add_pd(_mm_max_pd(nB, zero), lift), top));
  r = _mm_cvtsi128_si32(iRG);
  g = _mm_cvtsi128_si32(_mm_shuffle_epi32(iRG, 1));
  b = _mm_cvtsi128_si32(iB);
  return true;
}

}  // namespace zelk
#endif
