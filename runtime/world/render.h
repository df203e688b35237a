// The rendering half of a frame: vertices into eye coordinates, front-facing polygons clipped
// against the viewing pyramid and projected (90-degree horizontal field of view), flat-shaded
// once per polygon, sorted back to front by depth plus priority (painter's algorithm) and
// handed to the screen's DrawPolygon.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/display/screen.h"
#include "runtime/world/colour_table.h"
#include "runtime/world/frame_workers.h"
#include "runtime/world/geometry.h"
#include "runtime/world/vector_math.h"

namespace zelk {

// One drawable polygon of the current frame.
struct TRenderItem {
  int32_t Count = 0;   // corners after clipping
  int32_t Colour = 0;  // colour number; -1 when hidden
  uint32_t Pixel = 0;  // shaded pixel value (16 and 32 bits)
  int32_t Index = 0;   // 8-bit shade's palette index, fixed colour's table entry, or red
  int32_t Green = 0, Blue = 0;
  double Specular = 1.0, Ambient = 0.1;
  Vector_d Normal;  // eye-space normal
  int32_t Key = 0;  // priority plus centroid depth; larger keys are drawn first
  int32_t First = 0;
  TIntVec3 Centroid;
};

// A point is inside when a*x + b*y + c*z + d > 0 (32-bit arithmetic, wrapping).
struct TClipPlane {
  int32_t a = 0, b = 0, c = 0, d = 0;
  int32_t Distance(const TIntVec3& v) const {
    uint32_t s = static_cast<uint32_t>(a) * static_cast<uint32_t>(v.x) + static_cast<uint32_t>(b) * static_cast<uint32_t>(v.y) +
                 static_cast<uint32_t>(c) * static_cast<uint32_t>(v.z) + static_cast<uint32_t>(d);
    return static_cast<int32_t>(s);
  }
  bool Inside(const TIntVec3& v) const { return Distance(v) > 0; }
};

// The point where the segment p -> q crosses the plane (p inside, q outside or the reverse).
TIntVec3 Cut(const TIntVec3& p, const TIntVec3& q, const TClipPlane& plane);
// The facing test of a polygon whose first corner is r (eye coordinates): the normal points
// towards the eye, strictly.
bool FacesEye(const TIntVec3& r, const Vector_d& normal);
// The same decision in long double throughout; FacesEye computes in double and comes here only
// when the product is too close to the threshold for double's error.
bool FacesEyeExtended(const TIntVec3& r, const Vector_d& normal);
// Sutherland-Hodgman against one plane; a two-corner input is clipped as a segment.
void ClipPolygon(const std::vector<TIntVec3>& in, std::vector<TIntVec3>& out, const TClipPlane& plane);
// Screen position of an eye-space corner with x > 0: the forward axis is the screen centre.
// Computed in double; a coordinate within double's error of a rounding tie is computed again
// by ProjectPointExtended, so the result is always the long double one.
TPoint ProjectPoint(const TIntVec3& v, int32_t width, int32_t height);
TPoint ProjectPointExtended(const TIntVec3& v, int32_t width, int32_t height);
// p[i] = ProjectPoint(v[i], width, height) for i = 0 .. n-1.
void ProjectPoints(const TIntVec3* v, TPoint* p, int32_t n, int32_t width, int32_t height);

// Body coordinates into eye coordinates: RoundEven(Q * v) + offset, every sum as MatVec forms
// it in long double. Apply works in double and computes the vertex again in long double only
// when a double sum lies within its error bound of a rounding tie (or near the 32-bit limit).
class TEyeTransform {
 public:
  TEyeTransform(const TMatrix3& q, const TIntVec3& offset);
  // One vertex (ApplyRecords' vector paths take the many).
  TIntVec3 Apply(const TIntVec3& v) const {
    const double x = v.x, y = v.y, z = v.z;
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    TIntVec3 r;
    int32_t* out[3] = {&r.x, &r.y, &r.z};
    for (int i = 0; i < 3; ++i) {
      const double* m = q_.m[i];
      const double a[3] = {std::fabs(m[0]), std::fabs(m[1]), std::fabs(m[2])};
      const double s = m[0] * x + m[1] * y + m[2] * z;
      const double bound = (a[0] * ax + a[1] * ay + a[2] * az) * kSlack;
      const double n = (s + kRound) - kRound;  // nearest integer, ties to even, for |s| < 2^51
      if (!(std::fabs(std::fabs(s - n) - 0.5) > bound && std::fabs(s) < kLimit)) return ApplyExtended(v);
      *out[i] = static_cast<int32_t>(n);
    }
    return Add(r, offset_);
  }
  // How ApplyRecords runs: four vertices at a time with AVX2, two with SSE2, or one by one with
  // Apply. kBest is the widest the processor has; a path it lacks runs as the next narrower one.
  enum class Path { kBest, kAvx2, kSse2, kScalar };
  static bool HasAvx2();
  // r[i].Eye = Apply(r[i].Local) for i = 0 .. n-1; lo and hi are widened to the box of the
  // results. The vector paths check each vertex against one bound per row from its largest
  // |coordinate| and go to ApplyExtended where that bound does not clear a rounding tie.
  void ApplyRecords(TVertexRecord* r, int32_t n, TIntVec3& lo, TIntVec3& hi, Path path = Path::kBest) const;
  const TMatrix3& Matrix() const { return q_; }
  // The long double computation Apply falls back to.
  TIntVec3 ApplyExtended(const TIntVec3& v) const { return Add(MatVec(q_, v), offset_); }

 private:
  // Three products and two sums lose at most 3 units in the last place of the sum of absolute
  // products in double (less in long double); 2^-50 leaves a margin of more than two.
  static constexpr double kSlack = 0x1p-50;
  static constexpr double kRound = 0x1.8p52;
  static constexpr double kLimit = 2147483000.0;
  friend struct TEyeKernels;
  TMatrix3 q_;
  TIntVec3 offset_;
  // rowBound_[r] = (|q[r][0]| + |q[r][1]| + |q[r][2]|) * kSlack: times a vertex's largest
  // |coordinate| it bounds the error of row r. Below maxCoordinate_ no row's sum reaches kLimit.
  double rowBound_[3];
  double maxCoordinate_;
};

enum class PixelFormat { k555, k888 };

// The light of a frame as the shading of one polygon needs it.
struct TShadeLight {
  enum Kind { kParallel, kPoint, kEye } Source = kParallel;
  Vector_d Beam;        // kParallel: unit vector towards the light
  Vector_d EmitterPos;  // kPoint: the emitter's position in eye coordinates
  bool TrueColour = true;
  PixelFormat Format = PixelFormat::k888;
};

// What the shading of a lit polygon needs of its base colour, worked out once per colour (a
// frame's polygons share 16 of them): the luminance and each channel's chrominance term in
// double, with one bound on the channel terms' distance from the long double form's.
struct TShadeColour {
  TRgb Base;
  double Lum = 0;                           // 0.299 r + 0.587 g + 0.114 b
  double LumU = 0;                          // Lum * 2^-53, the scale of the channels' error bound
  double OffR = 0, OffG = 0, OffB = 0;      // 1.402 cr, -0.3441 cb - 0.7141 cr, 1.772 cb (OffR, OffG
                                            // adjacent: read as a pair)
  double ErrOff = 0;                        // see the constructor
  TShadeColour() = default;
  explicit TShadeColour(const TRgb& base);
};

// Shades a polygon from item.Centroid, Normal, Colour, Specular and Ambient; base is the base
// colour's shade 0. Sets Colour to -1 when the polygon faces away or its colour number has no
// table entry, else Index (and Green, Blue, Pixel for lit colours). ShadeSurface works in
// double and hands the polygon to ShadeSurfaceExtended when any rounding or sign decision lies
// within its error bound, so both always give the same fields.
void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TShadeColour& colour);
inline void ShadeSurface(TRenderItem& item, const TShadeLight& light, const TRgb& base) {
  ShadeSurface(item, light, TShadeColour(base));
}
void ShadeSurfaceExtended(TRenderItem& item, const TShadeLight& light, const TRgb& base);

// Colours the item from its base colour (Index, Green, Blue as red, green, blue): the light
// scales the luminance (ambient share as its floor), the hue is kept, the highlight adds white.
void ShadeRGB(TRenderItem& item, double highlight, double diffuse, PixelFormat format);

// RoundEven(v * num / den) for an integer v, computed exactly with integers. Equal to
// RoundEven(v * (num / den as a double)) for every 32-bit v when den is small (a screen
// dimension): v * num / den is then never within the double's error of a half.
class TRatioRound {
 public:
  TRatioRound(int64_t num, int64_t den);
  // The ratio in lowest terms, its denominator positive (1 for a zero one).
  int64_t Num() const { return num_; }
  int64_t Den() const { return den_; }
  int32_t operator()(int32_t v) const {
    const int64_t t = static_cast<int64_t>(v) * num_;
    if (third_) {
      // den 3 is odd, so there are no ties: t / 3 rounds to floor((t + 1) / 3), divided here
      // as an unsigned number made non-negative by a multiple of 3 (|t| < 2^51).
      const uint64_t q = static_cast<uint64_t>(t + 1 + 3 * kThirdBias) / 3;
      return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(q) - kThirdBias, INT32_MIN, INT32_MAX));
    }
    int64_t q, r;
    if (shift_ >= 0) {  // den is a power of two
      q = t >> shift_;
      r = t - (q << shift_);
    } else if (den_ == 3) {  // the 4:3 screen
      q = t / 3;
      r = t % 3;
    } else {
      q = t / den_;
      r = t % den_;
    }
    if (r < 0) {  // floor division
      r += den_;
      --q;
    }
    if (2 * r > den_ || (2 * r == den_ && (q & 1) != 0)) ++q;
    return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
  }

 private:
  static constexpr int64_t kThirdBias = int64_t{1} << 52;
  int64_t num_ = 1, den_ = 1;
  int shift_ = 0;       // log2(den) when den is a power of two, else -1
  bool third_ = false;  // den is 3 and |num| at most 2^20 (the 4:3 screen)
};

// The centroid shading works from: each corner's z scaled by height / width (rounded to
// nearest, ties to even, as TRatioRound rounds: the aspect factor undone), then the mean of
// each coordinate rounded likewise. Integer arithmetic throughout; shifts instead of divisions
// where a divisor is a power of two (screens at least as wide as high whose reduced ratio has
// such a width, as 4:3 and 16:10 have; quads).
class TCentroid {
 public:
  TCentroid(int32_t width, int32_t height);
  TIntVec3 operator()(const TIntVec3* corners, int32_t count) const {
    if (shift_ < 0 || count <= 0) return General(corners, count);
    if (count == 4) {  // quads, unrolled
      const TIntVec3 *a = corners, *b = corners + 1, *c = corners + 2, *d = corners + 3;
      const int64_t sx = int64_t{a->x} + b->x + c->x + d->x, sy = int64_t{a->y} + b->y + c->y + d->y;
      const int64_t sz = Unstretch(a->z) + Unstretch(b->z) + Unstretch(c->z) + Unstretch(d->z);
      return {Narrow(RoundShift(sx, 2, 1, 1)), Narrow(RoundShift(sy, 2, 1, 1)), Narrow(RoundShift(sz, 2, 1, 1))};
    }
    return MeanOf(corners, count, [this](int32_t z) { return Unstretch(z); });
  }

  // RoundEven(t / 2^shift) with one add and one shift: t + 2^(shift-1) - 1 carries into bit
  // `shift` exactly when the remainder is above the half, and adding bit `shift` of t (the
  // quotient's lowest bit) carries at the half itself only for an odd quotient. Arithmetic
  // shifts floor, so negative t round the same way. bias = 2^(shift-1) - 1 and odd = 1, or both
  // 0 for shift 0.
  static int64_t RoundShift(int64_t t, int shift, int64_t bias, int64_t odd) {
    return (t + bias + ((t >> shift) & odd)) >> shift;
  }

 private:
  int64_t Unstretch(int32_t z) const { return RoundShift(z * num_, shift_, bias_, odd_); }  // |z * num| < 2^62
  static int32_t Narrow(int64_t v) { return static_cast<int32_t>(v); }  // a mean of 32-bit values
  TIntVec3 General(const TIntVec3* corners, int32_t count) const;
  static TIntVec3 Mean(int64_t sx, int64_t sy, int64_t sz, int32_t count);
  // The rounded mean of the corners, z scaled by `unstretch` first (count > 0).
  template <typename Unstretch>
  static TIntVec3 MeanOf(const TIntVec3* corners, int32_t count, const Unstretch& unstretch) {
    int64_t sx = 0, sy = 0, sz = 0;
    for (int32_t c = 0; c < count; ++c) {
      sx += corners[c].x;
      sy += corners[c].y;
      sz += unstretch(corners[c].z);
    }
    return Mean(sx, sy, sz, count);
  }
  TRatioRound unstretch_;
  int64_t num_ = 1;
  int shift_ = -1;  // log2 of the ratio's reduced denominator when a power of two, else -1
  int64_t bias_ = 0, odd_ = 0;  // RoundShift's for shift_
};

// Comb sort, largest key first; gap shrinks by 1.3, 0 becomes 1, 9 and 10 become 11.
struct TSortEntry {
  int32_t Key;
  int32_t Item;
};
void CombSort(std::span<TSortEntry> entries);

// What the renderer reads from the world.
struct TRenderScene {
  std::span<const std::unique_ptr<THObj3D>> Objects;
  const THObj3D* Eye = nullptr;
  const THObj3D* Emitter = nullptr;
  bool Zoom = false;
  int32_t Parallel = 1;
  TIntVec3 LightVector{100, 0, 0};
  const TColourTable* Colours = nullptr;
};

class TRenderer {
 public:
  static constexpr int32_t kVertexCapacity = 80000;
  static constexpr int32_t kItemCapacity = 20000;
  static constexpr int32_t kMaxItems = kItemCapacity - 1;  // items drawn per frame at most
  // A parallel fill pays when the items' boxes cover the bitmap several times over (or when
  // there are many items: each band fills only the polygons that reach it).
  static constexpr int64_t kParallelFillArea = 4 * 640 * 480;

  TRenderer(int32_t far, int32_t near);

  // One frame: EyeTransform, BuildList, Project, Shade, Sort, Draw (Project and Shade as one
  // job). On several threads a large scene is split into contiguous shares of the objects (two
  // per thread), each transformed, listed, projected and shaded by one thread into its own
  // part, and the parts joined in object order: the same list, numbering and frame as on one
  // thread (a frame whose list meets the item or corner limit is listed again on one thread).
  // scene.Eye must be set.
  void Render(const TRenderScene& scene, cScreen& screen);

  // Threads a frame may use (1 .. 8, the caller's included): objects are transformed, listed,
  // projected and shaded, and row bands filled in parallel parts, each writing only its own
  // results, so every frame is the same whatever the count.
  void SetThreads(int32_t threads) { workers_.SetThreads(threads); }
  int32_t Threads() const { return workers_.Threads(); }

  // The steps, in order (exposed for tests); each needs the ones before it in the same frame
  // (Sort orders the keys Shade records).
  void EyeTransform(const TRenderScene& scene);
  void BuildList(const TRenderScene& scene, const cScreen& screen);
  void Project(const cScreen& screen);
  void Shade(const TRenderScene& scene, const cScreen& screen);
  void Sort();
  void Draw(cScreen& screen);

  int32_t ItemCount() const { return itemCount_; }
  int32_t DrawCount() const { return drawCount_; }
  int32_t VertexTotal() const { return vertexTotal_; }
  // The sum of the projected items' box areas in pixels (the fill uses row bands on several
  // threads from kParallelFillArea on).
  int64_t FillArea() const { return fillArea_; }
  // Item i of the list as the one-thread build numbers it (First counts corners likewise),
  // wherever the part that built it keeps it.
  TRenderItem Item(int32_t i) const;
  // Item drawn in position i after sorting.
  TRenderItem Sorted(int32_t i) const { return Item(parts_[0].order.at(static_cast<size_t>(i)).Item); }
  TIntVec3 Corner(int32_t i) const;
  TPoint Point(int32_t i) const;
  const std::vector<TClipPlane>& Planes() const { return planes_; }

 private:
  // Eye-space box of an object's own vertices this frame (empty when it has none).
  struct TBox {
    TIntVec3 min, max;
    bool empty = true;
  };
  // What Draw needs of an item, kept apart so the sorted walk touches little memory.
  struct TDrawRecord {
    uint32_t Pixel = 0;
    int32_t First = 0;  // in points_
    int32_t Count = 0;  // 0 when the item is hidden
    int32_t Top = 0, Bottom = 0;  // least and greatest row of the projected corners
  };
  // The list of one share of the objects: its items, their corners, keys and draw
  // records, numbered from 0. Part 0 is the frame's list on one thread, and the joined keys
  // and draw records on several.
  struct alignas(64) TPart {
    std::vector<TRenderItem> items;
    std::vector<TIntVec3> vertices;
    std::vector<TSortEntry> order;  // key and item in item order (joined: the whole frame's)
    std::vector<TDrawRecord> draws;
    std::vector<TIntVec3> clipA, clipB;  // scratch corner lists, reused every frame
    int32_t itemCount = 0, vertexTotal = 0;
    int32_t itemRoom = 0, vertexRoom = 0;  // sizes of items and vertices
    bool full = false;                     // corner buffer exhausted: the list ends for this frame
    bool limited = false;                  // a polygon met the item limit
    int64_t area = 0;                      // the items' box areas, from projection
    int32_t itemStart = 0, vertexStart = 0;  // where the one-thread list has the part's first ones
    int32_t pointBase = 0;                   // where the part's projected corners start in points_
  };
  void BuildObject(TPart& part, const TRenderScene& scene, size_t slot, const TRatioRound& stretch, bool stopAtLimit);
  void AddPolygon(TPart& part, const THObj3D& object, TPolygon& poly, const TRatioRound& stretch, bool zoom,
                  bool objectInside);
  bool BoxInside(const TBox& box, const TRatioRound& stretch, bool zoom) const;
  void StoreItem(TPart& part, const TPolygon& poly);
  [[gnu::noinline]] static void Grow(TPart& part, int32_t vertices);
  Vector_d ParallelLight(const TRenderScene& scene) const;
  // The shading context of one ShadeItems run: the base colours' shading terms and the fixed
  // colours' pixels, each worked out at its first use.
  struct TShadeCache;
  void ShadeItem(const TPart& part, TRenderItem& item, const TRenderScene& scene, const TShadeLight& light,
                 const TCentroid& centroid, TShadeCache& cache);
  void TransformObject(const TRenderScene& scene, const TMatrix3& eyeInverse, size_t slot);
  int64_t ProjectItems(TPart& part, int32_t begin, int32_t end, int32_t width, int32_t height);
  void ProjectAndShade(const TRenderScene& scene, const cScreen& screen);
  // Projects the one-thread list in equal parts of its items, each part also shading its items
  // when `shade` (the scene) is given.
  void ProjectParts(const cScreen& screen, const TRenderScene* shade);
  // The whole frame's lists in `parts` parts of the objects, one hand-off: false (nothing
  // joined) when the one-thread list would meet the item or corner limit.
  bool BuildInParts(const TRenderScene& scene, const cScreen& screen, int32_t parts);
  static void GrowShadeBuffers(TPart& part, int32_t count);
  TShadeLight FrameLight(const TRenderScene& scene, const cScreen& screen);
  void ShadeItems(TPart& part, int32_t begin, int32_t end, const TRenderScene& scene, const cScreen& screen,
                  const TShadeLight& light);
  // Bounds of part k of `parts` over n equal units.
  static int32_t PartBound(int32_t n, int32_t k, int32_t parts) {
    return static_cast<int32_t>(static_cast<int64_t>(n) * k / parts);
  }
  static uint32_t PixelOf(const TRenderItem& item, const cScreen& screen, TShadeCache& cache);
  bool AllInside(const std::vector<TIntVec3>& corners) const;
  // The part holding item i (corner i) of the one-thread numbering.
  const TPart& PartOfItem(int32_t i) const;
  const TPart& PartOfCorner(int32_t i) const;

  std::vector<TClipPlane> planes_;
  TPart parts_[TFrameWorkers::kMaxThreads];
  int32_t partsUsed_ = 1;  // parts of the last list
  std::vector<TPoint> points_;
  PixelFormat format_ = PixelFormat::k888;
  std::vector<TBox> boxes_;              // per object slot, from EyeTransform
  bool boxesFresh_ = false;              // boxes_ describe the vertices BuildList reads
  std::vector<TPolygonRef> batch_;       // the frame's visible polygons in drawing order
  // Per row band the polygons that reach it; each on its own cache line, as its thread writes it.
  struct alignas(64) TBand {
    std::vector<TPolygonRef> list;
  };
  TBand bands_[TFrameWorkers::kMaxThreads];
  TFrameWorkers workers_;
  int32_t itemCount_ = 0;
  int32_t drawCount_ = 0;
  int32_t vertexTotal_ = 0;
  int64_t fillArea_ = 0;  // the items' box areas, from Project
};

}  // namespace zelk
