// The renderer's double-precision paths against the extended ones they stand in for: over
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
  // A colour with each channel in 0 .. top.
  TRgb Rgb(int32_t top) {
    return {static_cast<uint8_t>(Int(0, top)), static_cast<uint8_t>(Int(0, top)), static_cast<uint8_t>(Int(0, top))};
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
        v = {RoundEven(Extended(v.x) * o.Scale.sx), RoundEven(Extended(v.y) * o.Scale.sy),
             RoundEven(Extended(v.z) * o.Scale.sz)};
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
    if (i % 11 == 5) {  // not unit vectors: outside the double path's conditions
      const double s = Real(0.5, 2);
      item.Normal = Vec(item.Normal.X * s, item.Normal.Y * s, item.Normal.Z * s);
      light.Beam = Vec(light.Beam.X / s, light.Beam.Y / s, light.Beam.Z / s);
    }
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

// Shades a copy of item both ways and expects the same fields; true when the polygon is drawn.
bool ExpectSameShade(const TRenderItem& item, const TShadeLight& light, const TRgb& base, const char* what, int64_t i) {
  TRenderItem fast = item, slow = item;
  ShadeSurface(fast, light, base);
  ShadeSurfaceExtended(slow, light, base);
  EXPECT_TRUE(fast.Colour == slow.Colour && fast.Index == slow.Index && fast.Green == slow.Green &&
              fast.Blue == slow.Blue && fast.Pixel == slow.Pixel)
      << what << " " << i << ": pixel " << fast.Pixel << " against " << slow.Pixel << ", index " << fast.Index
      << " against " << slow.Index << "; centroid " << item.Centroid.x << "," << item.Centroid.y << ","
      << item.Centroid.z << " normal " << item.Normal.X << "," << item.Normal.Y << "," << item.Normal.Z
      << " ambient " << item.Ambient << " specular " << item.Specular << " light " << light.Source;
  return slow.Colour >= 0;
}

// What the long double form computes on the way to a shade, in long double (close enough to
// aim a case at a rounding tie; the cases then step across it an ulp at a time).
struct TShadeAim {
  long double q[3], p[3], g, diffuse, w;
};
TShadeAim AimOf(const TRenderItem& item, const TShadeLight& light) {
  using ld = long double;
  TShadeAim a{};
  const ld c[3] = {static_cast<ld>(item.Centroid.x), static_cast<ld>(item.Centroid.y),
                   static_cast<ld>(item.Centroid.z)};
  const ld n[3] = {item.Normal.X, item.Normal.Y, item.Normal.Z};
  const ld len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  for (int k = 0; k < 3; ++k) a.q[k] = -c[k] / len;
  if (light.Source == TShadeLight::kParallel) {
    a.p[0] = light.Beam.X, a.p[1] = light.Beam.Y, a.p[2] = light.Beam.Z;
  } else if (light.Source == TShadeLight::kPoint) {
    const ld d[3] = {light.EmitterPos.X - c[0], light.EmitterPos.Y - c[1], light.EmitterPos.Z - c[2]};
    const ld dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int k = 0; k < 3; ++k) a.p[k] = d[k] / dl;
  } else {
    for (int k = 0; k < 3; ++k) a.p[k] = a.q[k];
  }
  for (int k = 0; k < 3; ++k) {
    a.g += a.q[k] * n[k];
    a.diffuse += a.p[k] * n[k];
  }
  for (int k = 0; k < 3; ++k) a.w += a.q[k] * (2 * a.diffuse * n[k] - a.p[k]);
  return a;
}

// x moved by `steps` units in the last place.
double Ulps(double x, int steps) {
  for (; steps > 0; --steps) x = std::nextafter(x, INFINITY);
  for (; steps < 0; ++steps) x = std::nextafter(x, -INFINITY);
  return x;
}

TEST_F(FastPathTest, ShadeAtRoundingTiesEqualsLongDouble) {
  constexpr int kSteps = 24;  // each case is shaded at the aimed value and 24 ulps either side
  // A unit vector towards the eye from c, and a unit vector perpendicular to it.
  auto frame = [this](const TIntVec3& c, Vector_d& q, Vector_d& t) {
    q.SetFromInt(c);
    q.Normalize();
    q.Negate();
    for (;;) {
      const Vector_d r = Normal();
      const double d = Vector_d::Dot(r, q);
      t = Vec(r.X - d * q.X, r.Y - d * q.Y, r.Z - d * q.Z);
      t.Normalize();
      if (t.Length > 0.1) return;
    }
  };
  auto centroid = [this] {
    for (;;) {
      const TIntVec3 c = Point();
      if (c.x != 0 || c.y != 0 || c.z != 0) return c;
    }
  };
  auto light = [this](int i) {
    TShadeLight l;
    l.Source = static_cast<TShadeLight::Kind>(i % 3);
    l.Format = i / 3 % 2 == 0 ? PixelFormat::k888 : PixelFormat::k555;
    l.Beam = Normal();
    l.EmitterPos.SetFromInt(Point());
    return l;
  };
  // Steps the aimed value across its tie (set(s) puts it s steps away) and checks the fast
  // shade against the long double one at each step; true when the long double result, as
  // `seen` reads it, changes within the steps (the tie was crossed).
  auto across = [](TRenderItem& item, const TShadeLight& l, const TRgb& base, const char* what, int i, const auto& set,
                   const auto& seen) {
    int64_t first = 0;
    bool changed = false;
    for (int s = -kSteps; s <= kSteps; ++s) {
      set(s);
      TRenderItem slow = item;
      ShadeSurfaceExtended(slow, l, base);
      if (s == -kSteps) first = seen(slow);
      changed = changed || seen(slow) != first;
      ExpectSameShade(item, l, base, what, i);
    }
    return changed;
  };
  auto pixel = [](const TRenderItem& r) { return int64_t{r.Pixel}; };
  int64_t crossed[4] = {};  // cases whose long double shade changes within the steps, per kind
  enum { kChannel, kWhite, kShade8, kFacing };

  // Channel values on a half: the ambient share chosen so that red, green or blue (at 16 bits a
  // value on the boundary of 8) lands on it. No highlight, so the pixel shows the channel.
  for (int i = 0; i < 6000; ++i) {
    TShadeLight l = light(i);
    TRenderItem item;
    item.Centroid = centroid();
    item.Normal = Normal();
    item.Colour = Int(0, 15);
    item.Specular = 0;
    const TShadeAim aim = AimOf(item, l);
    if (aim.g < 0) item.Normal = Vec(-item.Normal.X, -item.Normal.Y, -item.Normal.Z);
    const long double lit = std::max<long double>(AimOf(item, l).diffuse, 0);
    const TRgb base = Rgb(255);
    const TShadeColour colour(base);
    if (colour.Lum < 1 || lit > 0.95L) continue;
    const double off = i % 3 == 0 ? colour.OffR : i % 3 == 1 ? colour.OffG : colour.OffB;
    const long double v = colour.Lum * (0.3L + 0.7L * lit) + off;
    long double k = std::floor(v);
    if (l.Format == PixelFormat::k555) k = 8 * std::floor((v + 0.5L) / 8) - 1;
    if (k < 0 || k > 253) continue;
    const double a = static_cast<double>((k + 0.5L - off - colour.Lum * lit) / (colour.Lum * (1 - lit)));
    crossed[kChannel] += across(item, l, base, "channel tie", i, [&](int s) { item.Ambient = Ulps(a, s); }, pixel);
    if (HasFailure()) return;
  }

  // The highlight's white on a half: the specular factor chosen for it, light and eye close
  // together so that w is large, a dark colour so that no channel saturates.
  for (int i = 0; i < 6000; ++i) {
    TShadeLight l = light(i);
    l.Format = PixelFormat::k888;
    TRenderItem item;
    item.Centroid = centroid();
    Vector_d q, t;
    frame(item.Centroid, q, t);
    const double tilt = Real(0, 0.45);  // w = 2 cos^2 - 1 with the light at the eye: 0.6 .. 1
    item.Normal = Vec(q.X + tilt * t.X, q.Y + tilt * t.Y, q.Z + tilt * t.Z);
    item.Normal.Normalize();
    l.Beam = q;
    l.EmitterPos.SetFromInt({Int(-2, 2), Int(-2, 2), Int(-2, 2)});
    item.Colour = Int(0, 15);
    item.Ambient = 0.1;
    const TShadeAim aim = AimOf(item, l);
    if (aim.w < 0.3L) continue;
    const TRgb base = Rgb(60);
    const long double h = std::pow(aim.w, 20);
    const double specular = static_cast<double>((Int(1, 40) + 0.5L) / (h * 51));
    crossed[kWhite] += across(item, l, base, "white tie", i, [&](int s) { item.Specular = Ulps(specular, s); }, pixel);
    if (HasFailure()) return;
  }

  // 8-bit shades on a half, (1 - g) * 12 = k + 1/2, and polygons edge-on to the eye (g near 0,
  // every kind of colour): the normal turned to the aimed angle, then moved along q by
  // 2^-53 (2^-57 edge-on) at a time.
  for (int i = 0; i < 12000; ++i) {
    const bool edgeOn = i % 2 == 1;
    TShadeLight l = light(i / 2);
    l.TrueColour = !edgeOn ? false : i % 4 == 1;
    TRenderItem item;
    item.Centroid = centroid();
    Vector_d q, t;
    frame(item.Centroid, q, t);
    const double g = edgeOn ? 0 : 1 - (Int(0, 11) + 0.5) / 12;
    const double side = std::sqrt(1 - g * g);
    item.Colour = edgeOn ? Int(-1, 43) : Int(0, 15);
    const TRgb base = Rgb(255);
    const double step = edgeOn ? 0x1p-57 : 0x1p-53;
    auto turn = [&](int s) {
      const double m = g + s * step;
      item.Normal = Vec(m * q.X + side * t.X, m * q.Y + side * t.Y, m * q.Z + side * t.Z);
    };
    auto index = [](const TRenderItem& r) { return int64_t{r.Colour < 0 ? -1 : r.Index}; };
    crossed[edgeOn ? kFacing : kShade8] += across(item, l, base, edgeOn ? "edge-on" : "8-bit shade tie", i, turn, index);
    if (HasFailure()) return;
  }
  // Most aimed cases cross their tie within the steps (those that do not were aimed off by
  // the aim's own rounding, or fall on an exactly representable half).
  EXPECT_GT(crossed[kChannel], 1000);
  EXPECT_GT(crossed[kWhite], 1000);
  EXPECT_GT(crossed[kShade8], 1000);
  EXPECT_GT(crossed[kFacing], 1000);
}

// The centroid against TRatioRound per corner and a long double mean (whose quotient is never
// nearer a half than its rounding error unless it is that half): 4:3, 16:10 and portrait
// screens (shifts), odd sizes (division), counts from 0 to 9, small coordinates full of ties.
TEST_F(FastPathTest, CentroidEqualsScaledRoundedMean) {
  const int32_t sizes[][2] = {{640, 480}, {320, 200}, {800, 600}, {480, 640}, {101, 77},
                              {3, 3},     {1, 1},     {0, 7},     {7, 0}};
  for (const auto& size : sizes) {
    const TCentroid centroid(size[0], size[1]);
    const TRatioRound unstretch(size[1], size[0]);
    for (int i = 0; i < 20000; ++i) {
      TIntVec3 corners[9];
      const int32_t count = Int(0, 9);
      for (int32_t c = 0; c < count; ++c)
        corners[c] = i % 2 == 0 ? Point() : TIntVec3{Int(-9, 9), Int(-9, 9), Int(-9, 9)};
      int64_t sx = 0, sy = 0, sz = 0;
      for (int32_t c = 0; c < count; ++c) {
        sx += corners[c].x;
        sy += corners[c].y;
        sz += unstretch(corners[c].z);
      }
      auto mean = [count](int64_t s) { return RoundEven(Extended(s) / count); };
      const TIntVec3 expected = count == 0 ? TIntVec3{} : TIntVec3{mean(sx), mean(sy), mean(sz)};
      ASSERT_EQ(centroid(corners, count), expected) << size[0] << "x" << size[1] << " case " << i;
    }
  }
}

// The comb sort as first written: the same gaps, a compare-and-swap per pair.
void PlainCombSort(std::vector<TSortEntry>& e) {
  const int64_t count = static_cast<int64_t>(e.size());
  int64_t gap = count;
  bool swapped = true;
  while (gap != 1 || swapped) {
    gap = static_cast<int64_t>(Extended(gap) / 1.3_ext);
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
