// The renderer's double-precision paths against the long double ones they stand in for: over
// many random and many deliberately tied inputs every eye coordinate, facing decision,
// projected corner and shade must be the same, and the branch-free comb sort must give the
// order of the plain one, equal keys included.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "runtime/world/render.h"
#include "runtime/world/space.h"

namespace zelk {
namespace {

class FastPathTest : public ::testing::Test {
 protected:
  std::mt19937_64 rng{20261215};

  int32_t Int(int64_t lo, int64_t hi) { return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng)); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  // Coordinates of every scale: tiny, screen-sized, world-sized and near the 32-bit limit.
  int32_t Coordinate() {
    static constexpr int64_t kScales[] = {3, 100, 5000, 1000000, 1LL << 29, INT32_MAX};
    const int64_t s = kScales[Int(0, 5)];
    return Int(-s, s);
  }
  TIntVec3 Point() { return {Coordinate(), Coordinate(), Coordinate()}; }
  TMatrix3 Rotation() {
    return QuaternionToMatrix(EulerToQuaternion(Int(-1440, 1440), Int(-1440, 1440), Int(-1440, 1440)));
  }
  // A unit normal as the world makes them: through three integer points.
  Vector_d Normal() {
    for (;;) {
      const Vector_d n = NormalOf(Point(), Point(), Point());
      if (!n.IsZero()) return n;
    }
  }
  static Vector_d Vec(double x, double y, double z) {
    Vector_d v;
    v.X = x;
    v.Y = y;
    v.Z = z;
    return v;
  }
};

const char* PathName(TEyeTransform::Path path) {
  switch (path) {
    case TEyeTransform::Path::kAvx2: return "avx2";
    case TEyeTransform::Path::kSse2: return "sse2";
    case TEyeTransform::Path::kScalar: return "scalar";
    default: return "best";
  }
}

// ApplyRecords on each path over runs of 0 to 9 records and of 37 (whole groups, tails, one run
// of many groups): every eye coordinate that of ApplyExtended, the body coordinates untouched,
// the box that of the results (sums that wrap around 32 bits included).
void ExpectRecordsEqualLongDouble(const TEyeTransform& t, const std::vector<TIntVec3>& vs) {
  using Path = TEyeTransform::Path;
  for (Path path : {Path::kBest, Path::kAvx2, Path::kSse2, Path::kScalar}) {
    std::vector<TVertexRecord> r(vs.size());
    for (size_t k = 0; k < vs.size(); ++k) r[k] = {vs[k], {7, 7, 7}};
    for (size_t first = 0, length = 0; first < r.size(); length = length == 9 ? 37 : (length + 1) % 38) {
      const size_t n = std::min(length, r.size() - first);
      TIntVec3 lo{INT32_MAX, INT32_MAX, INT32_MAX}, hi{INT32_MIN, INT32_MIN, INT32_MIN};
      const TIntVec3 emptyLo = lo, emptyHi = hi;
      TIntVec3 wantLo = lo, wantHi = hi;
      t.ApplyRecords(r.data() + first, static_cast<int32_t>(n), lo, hi, path);
      for (size_t k = first; k < first + n; ++k) {
        const TIntVec3 want = t.ApplyExtended(vs[k]);
        ASSERT_EQ(r[k].Local, vs[k]) << PathName(path) << " vertex " << k;
        ASSERT_EQ(r[k].Eye, want) << PathName(path) << " vertex " << k << ": " << vs[k].x << "," << vs[k].y << ","
                                  << vs[k].z;
        wantLo = {std::min(wantLo.x, want.x), std::min(wantLo.y, want.y), std::min(wantLo.z, want.z)};
        wantHi = {std::max(wantHi.x, want.x), std::max(wantHi.y, want.y), std::max(wantHi.z, want.z)};
      }
      ASSERT_EQ(lo, wantLo) << PathName(path) << " run at " << first;
      ASSERT_EQ(hi, wantHi) << PathName(path) << " run at " << first;
      if (n == 0) {
        ASSERT_TRUE(lo == emptyLo && hi == emptyHi);
      }
      first += n;
    }
  }
}

TEST_F(FastPathTest, EyeTransformEqualsLongDouble) {
  RecordProperty("avx2", TEyeTransform::HasAvx2() ? "yes" : "no (its path runs as sse2)");
  // Besides rotations: exact halves, decimal entries whose products with multiples of 5 fall
  // within a rounding error of a half, and entries that overflow the 32-bit range.
  std::vector<TMatrix3> matrices = {TMatrix3::Identity(), TMatrix3{}, TMatrix3{{{0.5, 0.5, 0}, {0, 0.5, -0.5}, {1.5, 0, 2.5}}},
                                    TMatrix3{{{0.1, 0.3, 0.7}, {0.3, -0.1, 0.9}, {0.7, 0.7, -0.3}}},
                                    TMatrix3{{{1e9, -3, 0}, {0, 1e-9, 7}, {-2e9, 0, 1}}}};
  for (int i = 0; i < 200; ++i) matrices.push_back(MatMul(Rotation(), Rotation()));
  // Halves nudged by a few units in the last place: an odd vector's sums fall on a tie or
  // within a few units of one, where the double and long double sums round differently.
  for (int i = 0; i < 60; ++i) {
    TMatrix3 q;
    for (auto& row : q.m)
      for (double& x : row) x = (Int(-3, 2) + 0.5) * (1 + Int(-4, 4) * 0x1p-52);
    matrices.push_back(q);
  }
  int64_t ties = 0;
  for (const TMatrix3& q : matrices) {
    const TEyeTransform t(q, Point());
    std::vector<TIntVec3> vs;
    for (int k = 0; k < 2000; ++k) {
      // Half the vectors small: odd and even parts against the halves, multiples of 5 against
      // the decimals.
      const TIntVec3 v = k % 2 == 0 ? Point() : TIntVec3{2 * Int(-50, 50) + 1, 2 * Int(-50, 50), 5 * Int(-20, 20)};
      const TIntVec3 fast = t.Apply(v), slow = t.ApplyExtended(v);
      ASSERT_EQ(fast, slow) << v.x << "," << v.y << "," << v.z;
      ties += k % 2 == 1;
      vs.push_back(v);
    }
    ExpectRecordsEqualLongDouble(t, vs);
  }
  EXPECT_GT(ties, 0);
}

// The renderer's transform of whole objects: plain and scaled (more vertices than one chunk),
// every eye coordinate that of ApplyExtended and every eye normal that of MatVecD, where runs
// of polygons share a body normal, differ from the one before in one bit, or only in the sign
// of a zero.
TEST_F(FastPathTest, ObjectTransformEqualsLongDouble) {
  std::vector<std::unique_ptr<THObj3D>> objects;
  objects.push_back(std::make_unique<THObj3D>(0, nullptr, 0));
  objects.front()->Axis.SetAngles(100, -300, 45);
  objects.front()->Axis.SetPosition({-77, 31, 1000});
  for (int32_t obj = 0; obj < 2; ++obj) {
    objects.push_back(std::make_unique<THObj3D>(400, nullptr, 100));
    THObj3D& o = *objects.back();
    o.Axis.SetPosition({5000, -300 * obj, 200});
    o.Axis.SetAngles(333 + obj, 171, -29);
    o.Scaled = obj == 1;
    o.Scale = {1.5, 0.3, 2.0};
    for (int32_t k = 0; k < 100; ++k) {
      o.Polygons.Vertices.SetMark();
      for (int32_t c = 0; c < 4; ++c) o.Polygons.Vertices.AddVertex({Int(-3000, 3000), Int(-3000, 3000), Int(-3000, 3000)});
      const int32_t quad[] = {0, 1, 2, 3};
      o.Polygons.AddPolygon(4, k % 16, quad);
    }
    const Vector_d normals[] = {Normal(), Vec(0.0, 0.6, 0.8), Vec(-0.0, 0.6, 0.8), Vec(0.0, -0.0, 1.0),
                                Vec(0.0, 0.0, 1.0), Vec(0.0, 0.6, std::nextafter(0.8, 1.0))};
    for (int32_t i = 0; i < o.Polygons.Count(); ++i) {
      TPolygon& poly = o.Polygons[i];
      poly.Normal = normals[(i / 3) % 6];
      poly.HasNormal = i % 7 != 5;
    }
  }
  for (const auto& o : objects) TSpaceH3D::UpdateNode(*o, 10);
  TRenderScene scene;
  scene.Objects = std::span<const std::unique_ptr<THObj3D>>(objects);
  scene.Eye = objects.front().get();
  TRenderer renderer(TSpaceH3D::kFar, TSpaceH3D::kNear);
  renderer.EyeTransform(scene);
  const THObj3D& eye = *scene.Eye;
  for (size_t obj = 1; obj < objects.size(); ++obj) {
    THObj3D& o = *objects[obj];
    const TMatrix3 q = MatMul(Transpose(eye.WorldMatrix), o.WorldMatrix);
    const TEyeTransform t(q, MatTVec(eye.WorldMatrix, Sub(o.WorldPosition, eye.WorldPosition)));
    for (int32_t k = 0; k < o.Polygons.Vertices.Count(); ++k) {
      TIntVec3 v = o.Polygons.Vertices[k].Local;
      if (o.Scaled)
        v = {RoundEven(v.x * static_cast<long double>(o.Scale.sx)), RoundEven(v.y * static_cast<long double>(o.Scale.sy)),
             RoundEven(v.z * static_cast<long double>(o.Scale.sz))};
      ASSERT_EQ(o.Polygons.Vertices[k].Eye, t.ApplyExtended(v)) << "object " << obj << " vertex " << k;
    }
    for (int32_t i = 0; i < o.Polygons.Count(); ++i) {
      const TPolygon& poly = o.Polygons[i];
      if (!poly.HasNormal) continue;
      Vector_d want;
      MatVecD(q, poly.Normal, want);
      const Vector_d& got = poly.EyeNormal;
      ASSERT_TRUE(std::bit_cast<uint64_t>(got.X) == std::bit_cast<uint64_t>(want.X) &&
                  std::bit_cast<uint64_t>(got.Y) == std::bit_cast<uint64_t>(want.Y) &&
                  std::bit_cast<uint64_t>(got.Z) == std::bit_cast<uint64_t>(want.Z))
          << "object " << obj << " polygon " << i;
    }
  }
}

TEST_F(FastPathTest, FacingEqualsLongDouble) {
  for (int i = 0; i < 200000; ++i) {
    const TIntVec3 r = Point();
    Vector_d n = Normal();
    if (i % 3 == 1) {
      // Nearly edge-on: the normal made perpendicular to r, then nudged.
      Vector_d t;
      t.SetFromInt(r);
      t.Normalize();
      const double d = Vector_d::Dot(t, n);
      n = Vec(n.X - d * t.X + Real(-1e-12, 1e-12), n.Y - d * t.Y, n.Z - d * t.Z);
    } else if (i % 3 == 2) {
      n = Vec(Int(-1, 1), Int(-1, 1), Int(-1, 1));  // exact zeros and sums
    }
    ASSERT_EQ(FacesEye(r, n), FacesEyeExtended(r, n)) << r.x << "," << r.y << "," << r.z << " " << n.X << "," << n.Y;
  }
}

// The batch form, corner by corner, over runs of every length up to 9 (pairs and a last one).
void ExpectBatchEqualsLongDouble(const std::vector<TIntVec3>& corners, int32_t width, int32_t height) {
  std::vector<TPoint> points(corners.size());
  for (size_t first = 0, length = 0; first < corners.size(); length = (length + 1) % 10) {
    const size_t n = std::min(length, corners.size() - first);
    ProjectPoints(corners.data() + first, points.data() + first, static_cast<int32_t>(n), width, height);
    first += n;
  }
  for (size_t i = 0; i < corners.size(); ++i) {
    const TPoint b = ProjectPointExtended(corners[i], width, height);
    ASSERT_TRUE(points[i].x == b.x && points[i].y == b.y)
        << corners[i].x << "," << corners[i].y << "," << corners[i].z << " in " << width << "x" << height;
  }
}

TEST_F(FastPathTest, ProjectionEqualsLongDouble) {
  // Every corner of a grid of small eye coordinates: many land exactly on a half.
  std::vector<TIntVec3> grid;
  for (int32_t x = 1; x <= 300; ++x)
    for (int32_t y = -x - 2; y <= x + 2; ++y) {
      const TIntVec3 v{x, y, (y * 7) % (x + 1)};
      grid.push_back(v);
      const TPoint a = ProjectPoint(v, 640, 480), b = ProjectPointExtended(v, 640, 480);
      ASSERT_TRUE(a.x == b.x && a.y == b.y) << x << "," << y;
    }
  ExpectBatchEqualsLongDouble(grid, 640, 480);
  const int32_t sizes[][2] = {{640, 480}, {320, 200}, {3, 3}, {1, 1}, {0, 7}, {101, 77}};
  std::vector<TIntVec3> bySize[6];
  for (int i = 0; i < 300000; ++i) {
    const TIntVec3 v = i % 4 == 0 ? Point() : TIntVec3{Int(1, 5000000), 0, 0};
    TIntVec3 c = v;
    if (i % 4 != 0) {
      c.y = Int(-c.x - c.x / 8, c.x + c.x / 8);
      c.z = Int(-c.x - c.x / 8, c.x + c.x / 8);
    }
    const auto& s = sizes[i % 6];
    const TPoint a = ProjectPoint(c, s[0], s[1]), b = ProjectPointExtended(c, s[0], s[1]);
    ASSERT_TRUE(a.x == b.x && a.y == b.y) << c.x << "," << c.y << "," << c.z;
    bySize[i % 6].push_back(c);
  }
  for (int k = 0; k < 6; ++k) ExpectBatchEqualsLongDouble(bySize[k], sizes[k][0], sizes[k][1]);
}

TEST_F(FastPathTest, ShadeEqualsLongDouble) {
  const Vector_d axes[] = {Vec(1, 0, 0), Vec(-1, 0, 0), Vec(0, 1, 0), Vec(0, 0, -1), Vec(0.6, -0.8, 0), Vec(0, 0, 0)};
  const double speculars[] = {1.0, 0.0, 0.5, 3.0, -1.0};
  const double ambients[] = {0.1, 0.0, 1.0, 0.35, -0.5, 2.0, 0.5, 0.25};
  int64_t drawn = 0;
  for (int i = 0; i < 300000; ++i) {
    TShadeLight light;
    light.Source = static_cast<TShadeLight::Kind>(i % 3);
    light.TrueColour = i % 5 != 0;
    light.Format = i % 2 == 0 ? PixelFormat::k888 : PixelFormat::k555;
    const bool structured = i % 4 == 0;  // small centroids, axis normals: exact zeros and halves
    light.Beam = structured ? axes[Int(0, 4)] : Normal();
    light.EmitterPos.SetFromInt(structured ? TIntVec3{Int(-3, 3), Int(-3, 3), Int(-3, 3)} : Point());
    TRenderItem item;
    item.Centroid = structured ? TIntVec3{Int(-3, 3), Int(-3, 3), Int(-3, 3)} : Point();
    item.Normal = structured ? axes[Int(0, 5)] : Normal();
    item.Colour = i % 7 == 0 ? Int(-2, 60) : Int(0, 15);
    item.Specular = i % 3 == 0 ? Real(-2, 4) : speculars[Int(0, 4)];
    item.Ambient = i % 3 == 1 ? Real(-1, 2) : ambients[Int(0, 7)];
    TRgb base{static_cast<uint8_t>(Int(0, 255)), static_cast<uint8_t>(Int(0, 255)), static_cast<uint8_t>(Int(0, 255))};
    if (structured && i % 8 == 0) base.g = base.b = base.r;  // a grey: luminance times a half near a tie
    TRenderItem fast = item, slow = item;
    ShadeSurface(fast, light, base);
    ShadeSurfaceExtended(slow, light, base);
    ASSERT_EQ(fast.Colour, slow.Colour) << i;
    ASSERT_EQ(fast.Index, slow.Index) << i;
    ASSERT_EQ(fast.Green, slow.Green) << i;
    ASSERT_EQ(fast.Blue, slow.Blue) << i;
    ASSERT_EQ(fast.Pixel, slow.Pixel) << i << " centroid " << item.Centroid.x << "," << item.Centroid.y << ","
                                      << item.Centroid.z << " normal " << item.Normal.X << "," << item.Normal.Y << ","
                                      << item.Normal.Z;
    drawn += slow.Colour >= 0;
  }
  EXPECT_GT(drawn, 100000);
}

// The comb sort as first written: the same gaps, a compare-and-swap per pair.
void PlainCombSort(std::vector<TSortEntry>& e) {
  const int64_t count = static_cast<int64_t>(e.size());
  int64_t gap = count;
  bool swapped = true;
  while (gap != 1 || swapped) {
    gap = static_cast<int64_t>(static_cast<long double>(gap) / 1.3L);
    if (gap == 0) gap = 1;
    if (gap == 9 || gap == 10) gap = 11;
    swapped = false;
    for (int64_t i = 0; i + gap < count; ++i)
      if (e[static_cast<size_t>(i)].Key < e[static_cast<size_t>(i + gap)].Key) {
        std::swap(e[static_cast<size_t>(i)], e[static_cast<size_t>(i + gap)]);
        swapped = true;
      }
  }
}

TEST_F(FastPathTest, CombSortGivesThePlainOrderWithEqualKeys) {
  std::vector<int> sizes;
  for (int n = 0; n <= 70; ++n) sizes.push_back(n);
  for (int n : {127, 128, 129, 1000, 4999, 20000}) sizes.push_back(n);
  for (int n : sizes)
    for (int32_t range : {1, 3, 50, 1 << 30}) {
      std::vector<TSortEntry> a;
      for (int i = 0; i < n; ++i) a.push_back({Int(-range, range), i});
      if (range == 50 && n > 10) a[static_cast<size_t>(n / 2)].Key = INT32_MIN;
      std::vector<TSortEntry> b = a;
      CombSort(a);
      PlainCombSort(b);
      for (size_t i = 0; i < a.size(); ++i)
        ASSERT_TRUE(a[i].Key == b[i].Key && a[i].Item == b[i].Item) << "n " << n << " range " << range << " at " << i;
    }
}

}  // namespace
}  // namespace zelk
