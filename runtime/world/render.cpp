#include "runtime/world/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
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
// is not clear is projected by ProjectPoint on its own.
void ProjectPoints(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height) {
  int32_t c = 0;
#if defined(__SSE2__)
  const __m128d halfW = _mm_set1_pd((width - 2) * 0.5), halfH = _mm_set1_pd((height - 2) * 0.5);
  const __m128d sign = _mm_set1_pd(-0.0), one = _mm_set1_pd(1.0), slack = _mm_set1_pd(0x1p-49);
  const __m128d round = _mm_set1_pd(kRound), half = _mm_set1_pd(0.5), small = _mm_set1_pd(kSmall);
  const __m128d boundW = _mm_andnot_pd(sign, halfW), boundH = _mm_andnot_pd(sign, halfH);
  auto clear = [&](__m128d s, __m128d r, __m128d bound) {
    const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(s, r)), half));
    return _mm_and_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, s), small), _mm_cmpgt_pd(off, bound));
  };
  for (; c + 1 < n; c += 2) {
    const TIntVec3& a = v[c];
    const TIntVec3& b = v[c + 1];
    const __m128d x = _mm_set_pd(b.x != 0 ? b.x : 1, a.x != 0 ? a.x : 1);
    const __m128d inv = _mm_div_pd(one, x);
    const __m128d ty = _mm_mul_pd(_mm_set_pd(b.y, a.y), inv), tz = _mm_mul_pd(_mm_set_pd(b.z, a.z), inv);
    const __m128d sx = _mm_mul_pd(halfW, _mm_add_pd(ty, one)), sy = _mm_mul_pd(halfH, _mm_add_pd(tz, one));
    const __m128d bx = _mm_mul_pd(_mm_mul_pd(boundW, _mm_add_pd(_mm_andnot_pd(sign, ty), one)), slack);
    const __m128d by = _mm_mul_pd(_mm_mul_pd(boundH, _mm_add_pd(_mm_andnot_pd(sign, tz), one)), slack);
    const __m128d rx = _mm_sub_pd(_mm_add_pd(sx, round), round), ry = _mm_sub_pd(_mm_add_pd(sy, round), round);
    const int ok = _mm_movemask_pd(_mm_and_pd(clear(sx, rx, bx), clear(sy, ry, by)));
    const __m128i xy = _mm_add_epi32(_mm_unpacklo_epi32(_mm_cvttpd_epi32(rx), _mm_cvttpd_epi32(ry)), _mm_set1_epi32(1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + c), xy);
    if ((ok & 1) == 0) p[c] = ProjectPoint(a, width, height);
    if ((ok & 2) == 0) p[c + 1] = ProjectPoint(b, width, height);
  }
#endif
  for (; c < n; ++c) p[c] = ProjectPoint(v[c], width, height);
}

// Row r of vertex a in the low lane and of vertex b in the high lane: per lane the operations of
// Apply in the same order.
void TEyeTransform::ApplyAll(const TIntVec3* v, TIntVec3* e, int32_t n) const {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0), round = _mm_set1_pd(kRound), half = _mm_set1_pd(0.5);
  const __m128d slack = _mm_set1_pd(kSlack), limit = _mm_set1_pd(kLimit);
  __m128d m[3][3], am[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      m[r][c] = _mm_set1_pd(q_.m[r][c]);
      am[r][c] = _mm_set1_pd(std::fabs(q_.m[r][c]));
    }
  for (; i + 1 < n; i += 2) {
    const TIntVec3& a = v[i];
    const TIntVec3& b = v[i + 1];
    const __m128d x = _mm_set_pd(b.x, a.x), y = _mm_set_pd(b.y, a.y), z = _mm_set_pd(b.z, a.z);
    const __m128d ax = _mm_andnot_pd(sign, x), ay = _mm_andnot_pd(sign, y), az = _mm_andnot_pd(sign, z);
    alignas(16) int32_t out[3][4];
    int clear = 3;
    for (int r = 0; r < 3; ++r) {
      const __m128d s = _mm_add_pd(_mm_add_pd(_mm_mul_pd(m[r][0], x), _mm_mul_pd(m[r][1], y)), _mm_mul_pd(m[r][2], z));
      const __m128d bound = _mm_mul_pd(
          _mm_add_pd(_mm_add_pd(_mm_mul_pd(am[r][0], ax), _mm_mul_pd(am[r][1], ay)), _mm_mul_pd(am[r][2], az)), slack);
      const __m128d nearest = _mm_sub_pd(_mm_add_pd(s, round), round);
      const __m128d off = _mm_andnot_pd(sign, _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(s, nearest)), half));
      clear &= _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(off, bound), _mm_cmplt_pd(_mm_andnot_pd(sign, s), limit)));
      _mm_store_si128(reinterpret_cast<__m128i*>(out[r]), _mm_cvttpd_epi32(nearest));
    }
    e[i] = (clear & 1) != 0 ? Add(TIntVec3{out[0][0], out[1][0], out[2][0]}, offset_) : ApplyExtended(a);
    e[i + 1] = (clear & 2) != 0 ? Add(TIntVec3{out[0][1], out[1][1], out[2][1]}, offset_) : ApplyExtended(b);
  }
#endif
  for (; i < n; ++i) e[i] = Apply(v[i]);
}

TEyeTransform::TEyeTransform(const TMatrix3& q, const TIntVec3& offset) : q_(q), offset_(offset) {
#if defined(__SSE2__)
  for (int j = 0; j < 3; ++j) {
    col_[0][j] = _mm_set_pd(q.m[1][j], q.m[0][j]);
    col_[1][j] = _mm_set_pd(0.0, q.m[2][j]);
    abs_[0][j] = _mm_set_pd(std::fabs(q.m[1][j]), std::fabs(q.m[0][j]));
    abs_[1][j] = _mm_set_pd(0.0, std::fabs(q.m[2][j]));
  }
  offset4_ = _mm_set_epi32(0, offset.z, offset.y, offset.x);
#endif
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
  }
  // In chunks: the local coordinates (scaled) gathered, transformed two at a time, stored back.
  constexpr int32_t kChunk = 64;
  TIntVec3 local[kChunk], eyes[kChunk];
  TIntVec3 lo = box.min, hi = box.max;
  for (int32_t first = 0; first < count; first += kChunk) {
    const int32_t n = std::min(kChunk, count - first);
    for (int32_t k = 0; k < n; ++k) local[k] = ScaledLocal(o, vertices[first + k].Local);
    transform.ApplyAll(local, eyes, n);
    for (int32_t k = 0; k < n; ++k) {
      const TIntVec3 e = eyes[k];
      vertices[first + k].Eye = e;
      lo = {std::min(lo.x, e.x), std::min(lo.y, e.y), std::min(lo.z, e.z)};
      hi = {std::max(hi.x, e.x), std::max(hi.y, e.y), std::max(hi.z, e.z)};
    }
  }
  box.min = lo;
  box.max = hi;
  boxes_[slot] = box;
  const TMatrix3& q = transform.Matrix();
  for (int32_t i = 0; i < o.Polygons.Count(); ++i) {
    TPolygon& poly = o.Polygons[i];
    if (poly.HasNormal) MatVecD(q, poly.Normal, poly.EyeNormal);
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
  std::vector<TIntVec3>& clipA = part.clipA;
  std::vector<TIntVec3>& clipB = part.clipB;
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
  if (!poly.HasNormal) poly.EyeNormal = DerivedNormal(o, poly, clipA.size());

  if (!FacesEye(reference->Eye, poly.EyeNormal)) return;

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
void TRenderer::Project(const cScreen& screen) {
  drawCount_ = itemCount_;
  if (points_.size() < static_cast<size_t>(vertexTotal_)) points_.resize(static_cast<size_t>(vertexTotal_));
  GrowShadeBuffers(parts_[0], itemCount_);
  const int32_t parts = itemCount_ >= kParallelItems ? workers_.Threads() : 1;
  int64_t area[TFrameWorkers::kMaxThreads] = {};
  workers_.Run(parts, [&](int32_t k) {
    area[k] = ProjectItems(parts_[0], PartBound(itemCount_, k, parts), PartBound(itemCount_, k + 1, parts),
                           screen.Width(), screen.Height());
  });
  fillArea_ = 0;
  for (int32_t k = 0; k < parts; ++k) fillArea_ += area[k];
}

// Project and Shade in one job: each part projects and shades its own items, so a frame hands
// work to the helper threads once instead of twice.
void TRenderer::ProjectAndShade(const TRenderScene& scene, const cScreen& screen) {
  drawCount_ = itemCount_;
  if (points_.size() < static_cast<size_t>(vertexTotal_)) points_.resize(static_cast<size_t>(vertexTotal_));
  const TShadeLight light = FrameLight(scene, screen);
  GrowShadeBuffers(parts_[0], itemCount_);
  const int32_t parts = itemCount_ >= kParallelItems ? workers_.Threads() : 1;
  int64_t area[TFrameWorkers::kMaxThreads] = {};
  workers_.Run(
      parts,
      [&](int32_t k) {
        const int32_t begin = PartBound(itemCount_, k, parts), end = PartBound(itemCount_, k + 1, parts);
        area[k] = ProjectItems(parts_[0], begin, end, screen.Width(), screen.Height());
        ShadeItems(parts_[0], begin, end, scene, screen, light);
      },
      TFrameWorkers::TAfter::kSleep);  // the sort follows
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
  int64_t area = 0;
  for (int32_t i = begin; i < end; ++i) {
    const TRenderItem& item = part.items[static_cast<size_t>(i)];
    if (item.Count <= 0) continue;
    TPoint* p = points_.data() + part.pointBase + item.First;
    const TIntVec3* v = part.vertices.data() + item.First;
    ProjectPoints(v, p, item.Count, width, height);
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (int32_t c = 0; c < item.Count; ++c) {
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

void TRenderer::ShadeItems(TPart& part, int32_t begin, int32_t end, const TRenderScene& scene, const cScreen& screen,
                           const TShadeLight& light) {
  const TRatioRound unstretch(screen.Height(), screen.Width());
  for (int32_t i = begin; i < end; ++i) {
    TRenderItem& item = part.items[static_cast<size_t>(i)];
    ShadeItem(part, item, scene, light, unstretch);
    TDrawRecord& d = part.draws[static_cast<size_t>(i)];
    d.Pixel = PixelOf(item, screen);
    d.First = part.pointBase + item.First;
    d.Count = item.Colour < 0 ? 0 : item.Count;
    part.order[static_cast<size_t>(i)] = {item.Key, i};
  }
}

// The pixel value an item is drawn with: fixed colours through the surface's conversion of
// their table entry, 8-bit shades as palette indices, lit colours as shaded.
uint32_t TRenderer::PixelOf(const TRenderItem& item, const cScreen& screen) {
  if (item.Colour < 0) return 0;
  if (IsFixedColour(item.Colour)) return screen.PixelOfEntry(item.Index);
  return screen.TrueColour() == 0 ? static_cast<uint32_t>(item.Index) : item.Pixel;
}

namespace {

// RoundEven(s / n) for n > 0, exactly: |s / n| < 2^31, so the long double quotient is never
// nearer a half than its rounding error unless the exact quotient is that half.
int32_t RoundedMean(int64_t s, int64_t n) {
  int64_t q, r;
  if ((n & (n - 1)) == 0) {  // quads and other power-of-two counts: a shift, no division
    const int shift = std::countr_zero(static_cast<uint64_t>(n));
    q = s >> shift;
    r = s - (q << shift);
  } else {
    q = s / n;
    r = s % n;
  }
  if (r < 0) {
    r += n;
    --q;
  }
  if (2 * r > n || (2 * r == n && (q & 1) != 0)) ++q;
  return static_cast<int32_t>(q);
}

}  // namespace

void TRenderer::ShadeItem(const TPart& part, TRenderItem& item, const TRenderScene& scene, const TShadeLight& light,
                          const TRatioRound& unstretch) {
  // Centroid in unstretched eye coordinates (z'' = z * Height / Width undoes the aspect factor).
  int64_t sx = 0, sy = 0, sz = 0;
  for (int32_t c = item.First; c < item.First + item.Count; ++c) {
    const TIntVec3& v = part.vertices[static_cast<size_t>(c)];
    sx += v.x;
    sy += v.y;
    sz += unstretch(v.z);
  }
  if (item.Count > 0) {
    item.Centroid = {RoundedMean(sx, item.Count), RoundedMean(sy, item.Count), RoundedMean(sz, item.Count)};
  } else {
    item.Centroid = {};
  }
  if (scene.Zoom) item.Centroid.x = WrapAdd(item.Centroid.x, item.Centroid.x);
  item.Key = WrapAdd(item.Key, item.Centroid.x);
  const bool lit = IsBaseColour(item.Colour) && light.TrueColour;
  ShadeSurface(item, light, lit ? scene.Colours->Entry(item.Colour * TColourTable::kShades) : TRgb{});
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

// The same computation in double. Every quantity carries a bound on its distance from the
// value the long double form gets (u = 2^-53; unit vectors are within 8u per component in
// either form, a dot product with the normal n within (8u + 8u) * |n|1, and so on down the
// chain); a rounding or sign decision closer to its threshold than the bound goes to the
// long double form.
void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TRgb& base) {
  constexpr double u = kUnit;
  const bool fixed = IsFixedColour(item.Colour);
  if (!fixed && !IsBaseColour(item.Colour)) {
    item.Colour = -1;
    return;
  }
  const double cx = item.Centroid.x, cy = item.Centroid.y, cz = item.Centroid.z;
  const double length = std::sqrt(cx * cx + cy * cy + cz * cz);
  if (!(length > 0)) return ShadeSurfaceExtended(item, light, base);
  const double qx = -cx / length, qy = -cy / length, qz = -cz / length;
  const double nx = item.Normal.X, ny = item.Normal.Y, nz = item.Normal.Z;
  const double n1 = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
  const double g = qx * nx + qy * ny + qz * nz;
  const double errG = 16 * u * n1;
  if (!(std::fabs(g) > errG)) return ShadeSurfaceExtended(item, light, base);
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
    if (!RoundClear((1 - g) * 12, 12 * errG + 48 * u * (1 + g), shade)) return ShadeSurfaceExtended(item, light, base);
    item.Index = std::clamp(shade, 0, TColourTable::kShades - 1) + item.Colour * TColourTable::kShades + 10;
    return;
  }

  double px, py, pz, errP;
  if (light.Source == TShadeLight::kParallel) {
    px = light.Beam.X, py = light.Beam.Y, pz = light.Beam.Z, errP = 0;
  } else if (light.Source == TShadeLight::kPoint) {
    const double dx = light.EmitterPos.X - cx, dy = light.EmitterPos.Y - cy, dz = light.EmitterPos.Z - cz;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(d > 0)) return ShadeSurfaceExtended(item, light, base);
    px = dx / d, py = dy / d, pz = dz / d, errP = 8 * u;
  } else {
    px = qx, py = qy, pz = qz, errP = 8 * u;
  }
  const double diffuse = px * nx + py * ny + pz * nz;
  const double errD = (errP + 8 * u) * n1;
  const double twice = 2 * diffuse;
  const double rx = nx * twice - px, ry = ny * twice - py, rz = nz * twice - pz;
  const double r1 = std::fabs(rx) + std::fabs(ry) + std::fabs(rz);
  const double w = qx * rx + qy * ry + qz * rz;
  const double errW = 2 * (16 * u * r1 + 2 * n1 * errD + 3 * errP + 4 * u * n1 * std::fabs(diffuse));
  if (!(std::fabs(w) > errW)) return ShadeSurfaceExtended(item, light, base);

  // highlight = w^20 by squaring, as Power does; both forms within 19u of the exact power.
  double highlight = 0, relH = 0;
  if (w > 0) {
    if (!(errW < 1e-3 * w)) return ShadeSurfaceExtended(item, light, base);
    const double w2 = w * w, w4 = w2 * w2, w8 = w4 * w4, w16 = w8 * w8;
    highlight = w16 * w4;
    relH = 20 * (errW / w) * 1.03 + 48 * u;
  }
  const double specular = item.Specular;
  const double whiteValue = highlight * 0.2 * specular * 255;
  int32_t white;
  if (!RoundClear(whiteValue, std::fabs(whiteValue) * (relH + 8 * u), white))
    return ShadeSurfaceExtended(item, light, base);

  const double r = base.r, gr = base.g, b = base.b, a = item.Ambient;
  const double cr = 0.5 * r - 0.4187 * gr - 0.0813 * b;
  const double lum = 0.299 * r + 0.587 * gr + 0.114 * b;
  const double cb = -0.1687 * r - 0.3313 * gr + 0.5 * b;
  const double errCr = 8 * u * (0.5 * r + 0.4187 * gr + 0.0813 * b);
  const double errLum = 8 * u * lum;
  const double errCb = 8 * u * (0.1687 * r + 0.3313 * gr + 0.5 * b);
  const double lit = std::max(diffuse, 0.0);
  const double factor = a + (1 - a) * lit;
  const double errFactor = std::fabs(1 - a) * errD * 1.01 + 8 * u * (std::fabs(a) + std::fabs(1 - a) * (lit + 1));
  const double y = lum * factor;
  const double errY = lum * errFactor + std::fabs(factor) * errLum + 4 * u * std::fabs(y);
  const double vr = y + 1.402 * cr;
  const double vg = y - 0.3441 * cb - 0.7141 * cr;
  const double vb = y + 1.772 * cb;
  const double errR = errY + 1.402 * errCr + 4 * u * (std::fabs(1.402 * cr) + std::fabs(vr));
  const double errGn = errY + 0.3441 * errCb + 0.7141 * errCr +
                       6 * u * (std::fabs(0.3441 * cb) + std::fabs(0.7141 * cr) + std::fabs(vg) + std::fabs(y));
  const double errB = errY + 1.772 * errCb + 4 * u * (std::fabs(1.772 * cb) + std::fabs(vb));
  int32_t ir, ig, ib;
  if (!RoundClear(vr, errR, ir) || !RoundClear(vg, errGn, ig) || !RoundClear(vb, errB, ib))
    return ShadeSurfaceExtended(item, light, base);
  item.Index = base.r;
  item.Green = base.g;
  item.Blue = base.b;
  auto channel = [white](int32_t c) {
    return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(c, 0) + white, 255));
  };
  const uint32_t rr = channel(ir), gg = channel(ig), bb = channel(ib);
  item.Pixel = light.Format == PixelFormat::k555 ? (rr / 8) * 1024 + (gg / 8) * 32 + bb / 8 : rr * 65536 + gg * 256 + bb;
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
