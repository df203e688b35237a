/*
 * Tests the renderer's pieces and whole frames. The pieces are point projection onto a 640 by 480
 * screen, integer ratio rounding checked against floating point, the facing test, clipping against
 * planes, RGB shading, and the comb sort of depth keys. The scene tests build objects in a
 * TSpaceH3D and call RunFrame, which fills the renderer and passes each polygon to a
 * RecordingScreen. They then read both what the screen recorded and the renderer's items, corners
 * and sorted entries. Each test picks a depth with Use before a frame and an eye with SeeFromEye.
 */
#include "runtime/world/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "runtime/world/space.h"
#include "tests/world/fake_screen.h"

namespace zelk {
namespace {

using testing::RecordingScreen;

// Eye-space x is depth, y runs across the screen and z down it. A column is RoundEven(638 * (1 + y
// / x) * 0.5) + 1: y = 500 at x = 1000 gives RoundEven(478.5) + 1 = 479. The last case falls past
// the bottom edge by the matching row formula and is expected on the last row, 479.
TEST(ProjectionTest, StatedPoints) {
  struct Case {
    TIntVec3 eye;
    TPoint screen;
  } cases[] = {{{100, 0, 0}, {320, 240}},      {{1000, 999, 0}, {639, 240}}, {{1000, 500, 0}, {479, 240}},
               {{1000, -500, 0}, {161, 240}},  {{1000, 0, 1000}, {320, 479}}};
  for (const Case& c : cases) {
    TPoint p = ProjectPoint(c.eye, 640, 480);
    // The streamed eye point names the failing case.
    EXPECT_EQ(p.x, c.screen.x) << c.eye.x << "," << c.eye.y << "," << c.eye.z;
    EXPECT_EQ(p.y, c.screen.y);
  }
}

// The integer ratio rounding must agree with the floating-point formula it replaces.
TEST(RatioRoundTest, AgreesWithFloatingPointRounding) {
  // Both screen aspects, a ratio with no finite binary form, an exact half for ties and a negative
  // ratio.
  struct Ratio {
    int64_t num, den;
  } ratios[] = {{640, 480}, {480, 640}, {7, 5}, {1, 2}, {-3, 4}};
  // The int32 extremes make the product of value and numerator need more than 32 bits.
  std::vector<int32_t> values = {0, 1, -1, 2, -2, 3, -3, 5, 6, -6, 7, 133, -133, 1000, -999, 65537,
                                 INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
  // Adds a sweep from -2000 to 2000 in steps of 7, 572 more values.
  for (int32_t v = -2000; v <= 2000; v += 7) values.push_back(v);
  for (const Ratio& r : ratios) {
    TRatioRound round(r.num, r.den);
    // The reference is the value times the ratio in Extended, rounded half to even.
    const double ratio = static_cast<double>(r.num) / static_cast<double>(r.den);
    for (int32_t v : values) EXPECT_EQ(round(v), RoundEven(Extended(v) * ratio)) << v << " " << r.num;
  }
  // Thirds (the 4:3 screen has its own division): against the exact quotient, rounded, up to
  // the largest numerators that path takes and past them.
  for (const int64_t num : {int64_t{4}, int64_t{-4}, int64_t{5}, int64_t{1} << 20, -(int64_t{1} << 20),
                            (int64_t{1} << 20) + 1, int64_t{3000000007}}) {
    // For a denominator of 3 the exact answer is built separately, because a third has no exact
    // double to compare against.
    TRatioRound round(num, 3);
    for (int32_t v : values) {
      // The product is taken in 128 bits, so no numerator listed here can overflow it before the
      // division. nearbyint in the default rounding mode rounds ties to even, and the result is
      // clamped to the int32 range: v = 1, num = 4 gives 1.333, which rounds to 1.
      const long double exact = static_cast<long double>(static_cast<__int128>(v) * num) / 3;
      EXPECT_EQ(round(v), static_cast<int32_t>(std::clamp<long double>(std::nearbyint(exact), INT32_MIN, INT32_MAX)))
          << v << " " << num;
    }
  }
  EXPECT_EQ(TRatioRound(1, 2)(3), 2);    // 1.5 -> 2
  EXPECT_EQ(TRatioRound(1, 2)(5), 2);    // 2.5 -> 2
  EXPECT_EQ(TRatioRound(1, 2)(-5), -2);  // -2.5 -> -2
}

// FacesEye(r, n) must agree with its definition: the normal has a positive dot product with the
// unit vector from r back to the eye. The cases cover a zero normal, a point at the eye, and
// normals within 1e-14 of edge-on whose sign depends on r.y. INT32_MIN is also included, so
// negating r must not overflow.
TEST(FacingTest, SignOfTheNormalTowardsTheEye) {
  auto unit = [](double x, double y, double z) {
    Vector_d v;
    v.X = x;
    v.Y = y;
    v.Z = z;
    return v;
  };
  // The reference path: convert to floating point, normalise, negate (pointing from the point to
  // the eye), then take the dot product with the normal.
  auto byDefinition = [](const TIntVec3& r, const Vector_d& n) {
    Vector_d t;
    t.SetFromInt(r);
    t.Normalize();
    t.Negate();
    return Vector_d::Dot(t, n) > 0;
  };
  struct Case {
    TIntVec3 r;
    Vector_d n;
    bool faces;
  } cases[] = {{{1000, 0, 0}, unit(-1, 0, 0), true},          {{1000, 0, 0}, unit(1, 0, 0), false},
               {{1000, 0, 0}, unit(0, 1, 0), false},          {{1000, 0, 0}, unit(0, 0, 0), false},
               {{0, 0, 0}, unit(-1, 0, 0), false},            {{1000, 3, 0}, unit(-1e-15, 1, 0), false},
               {{1000, -3, 0}, unit(1e-14, 1, 0), true},      {{INT32_MIN, 5, 5}, unit(1, 0, 0), true},
               {{7, 1000000, -3}, unit(0.6, -0.8, 0), true}};
  for (const Case& c : cases) {
    EXPECT_EQ(FacesEye(c.r, c.n), c.faces) << c.r.x << " " << c.r.y;
    EXPECT_EQ(FacesEye(c.r, c.n), byDefinition(c.r, c.n));
  }
}

// The renderer takes the far distance, then the near distance. Inside is strict: a point lying on
// a plane is outside, as the checks at x = 50 on the near plane, x = 4000000 on the far plane and
// x = y on plane 3 show.
TEST(ClipTest, PlanesAndCut) {
  TRenderer r(4000000, 50);
  const auto& planes = r.Planes();
  ASSERT_EQ(planes.size(), 6u);
  EXPECT_FALSE(planes[3].Inside({1000, 1000, 0}));  // on x - y = 0
  EXPECT_TRUE(planes[3].Inside({1000, 999, 0}));
  EXPECT_FALSE(planes[1].Inside({50, 0, 0}));
  EXPECT_FALSE(planes[0].Inside({4000000, 0, 0}));
  // Between x = 150 and x = -50 the near plane x = 50 lies halfway, so y = (10 + 30) / 2 = 20.
  // Swapping the endpoints must give the same point.
  EXPECT_EQ(Cut({150, 10, 0}, {-50, 30, 0}, planes[1]), (TIntVec3{50, 20, 0}));
  EXPECT_EQ(Cut({-50, 30, 0}, {150, 10, 0}, planes[1]), (TIntVec3{50, 20, 0}));
}

TEST(ClipTest, PolygonAndSegmentCases) {
  // This plane keeps points with x above 50, the near plane of a renderer built with near 50.
  const TClipPlane near{1, 0, 0, -50};
  std::vector<TIntVec3> out;
  // Only the middle corner is behind. The cuts at (50, 5) and (50, 15) replace it, and the input
  // order is kept.
  ClipPolygon({{100, 0, 0}, {0, 10, 0}, {100, 20, 0}}, out, near);
  EXPECT_EQ(out, (std::vector<TIntVec3>{{100, 0, 0}, {50, 5, 0}, {50, 15, 0}, {100, 20, 0}}));
  // Each corner has x at most 40, so nothing is left. The reused out must come back empty, which
  // shows ClipPolygon replaces its output rather than appending to it.
  ClipPolygon({{10, 0, 0}, {0, 10, 0}, {40, 20, 0}}, out, near);
  EXPECT_TRUE(out.empty());
  // A two-corner polygon is a segment; the cut point takes the place of the hidden end, in
  // whichever order the ends were given.
  ClipPolygon({{100, 0, 0}, {0, 10, 0}}, out, near);
  EXPECT_EQ(out, (std::vector<TIntVec3>{{100, 0, 0}, {50, 5, 0}}));
  ClipPolygon({{0, 10, 0}, {100, 0, 0}}, out, near);
  EXPECT_EQ(out, (std::vector<TIntVec3>{{50, 5, 0}, {100, 0, 0}}));
  ClipPolygon({{0, 10, 0}, {10, 0, 0}}, out, near);
  EXPECT_TRUE(out.empty());
}

// The base colour is white with ambient 0.1 and specular 1. The 555 case packs 17 into each 5-bit
// field as red * 1024 + green * 32 + blue.
TEST(ShadeTest, ShadeRGBFigures) {
  struct Case {
    double highlight, diffuse;
    PixelFormat format;
    uint32_t pixel;
  } cases[] = {{1, 1, PixelFormat::k888, 0xffffff},
               {0, 0.5, PixelFormat::k888, 0x8c8c8c},
               {0, 0.5, PixelFormat::k555, 17u * 1024 + 17 * 32 + 17},
               {0, -1, PixelFormat::k888, 0x1a1a1a}};  // ambient floor: 255 * 0.1 = 25.5 -> 26
  for (const Case& c : cases) {
    TRenderItem item;
    item.Index = item.Green = item.Blue = 255;
    item.Ambient = 0.1;
    item.Specular = 1.0;
    ShadeRGB(item, c.highlight, c.diffuse, c.format);
    EXPECT_EQ(item.Pixel, c.pixel) << c.highlight << " " << c.diffuse;
  }
}

// The fast path's double coefficients are the extended ones rounded to double: the error
// bounds of the fast path assume it.
TEST(ShadeTest, DoubleCoefficientsAreTheExtendedOnesRounded) {
  using M = TColourModel;
  using D = M::InDouble;
  // Fourteen pairs of the colour model's coefficients: the Extended value and its double
  // counterpart.
  const std::pair<Extended, double> pairs[] = {
      {M::kLumR, D::kLumR},     {M::kLumG, D::kLumG},       {M::kLumB, D::kLumB},         {M::kCrR, D::kCrR},
      {M::kCrG, D::kCrG},       {M::kCrB, D::kCrB},         {M::kCbR, D::kCbR},           {M::kCbG, D::kCbG},
      {M::kCbB, D::kCbB},       {M::kRedCr, D::kRedCr},     {M::kGreenCb, D::kGreenCb},   {M::kGreenCr, D::kGreenCr},
      {M::kBlueCb, D::kBlueCb}, {M::kWhite, D::kWhite}};
  // Exact equality holds only if each double is the Extended value rounded, not a literal rounded
  // on its own.
  for (const auto& [e, d] : pairs) EXPECT_EQ(static_cast<double>(e), d) << d;
}

// Light scales the luminance, while the colour difference parts stay fixed. With no light this
// reddish colour leaves red positive, and green and blue come out negative and are cut to zero.
TEST(ShadeTest, LightScalesOnlyTheLuminance) {
  TRenderItem item;
  item.Index = 255;
  item.Green = 60;
  item.Blue = 61;
  item.Ambient = 0;
  // With no ambient, full diffuse light and no highlight must give back the base colour exactly.
  ShadeRGB(item, 0, 1, PixelFormat::k888);
  EXPECT_EQ(item.Pixel, 255u * 65536 + 60 * 256 + 61);  // full light: the base colour
  ShadeRGB(item, 0, 0, PixelFormat::k888);
  EXPECT_EQ(item.Pixel, 137u * 65536);  // no light: the chrominance alone, negatives cut to 0
  // Equal channels give zero colour difference, so zero light gives black.
  item.Index = item.Green = item.Blue = 200;
  ShadeRGB(item, 0, 0, PixelFormat::k888);
  EXPECT_EQ(item.Pixel, 0u);  // a grey has no chrominance
}

// Sizes run from empty and single entries, through a band of small lists, up to 1000. The keys lie
// in -128 to 128, so larger lists hold many duplicates.
TEST(SortTest, CombSortPutsLargestKeysFirst) {
  for (int n : {0, 1, 2, 9, 10, 11, 12, 13, 14, 100, 1000}) {
    std::vector<TSortEntry> entries;
    for (int i = 0; i < n; ++i) entries.push_back({(i * 7919) % 257 - 128, i});
    CombSort(entries);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const TSortEntry& a, const TSortEntry& b) { return a.Key > b.Key; }))
        << n;
    // The items after sorting must be 0 to n - 1 again: nothing lost or duplicated.
    std::vector<int> items;
    for (const auto& e : entries) items.push_back(e.Item);
    std::sort(items.begin(), items.end());
    for (int i = 0; i < n; ++i) EXPECT_EQ(items[static_cast<size_t>(i)], i);
  }
}

// A world with the eye at the origin looking along +x and a screen that records polygons.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { Use(32); }
  // Replaces the recording screen at the given depth, using the fixture's colour table, and gives
  // it to the world. Tests that change depth call it again.
  void Use(int bits) {
    screen = std::make_unique<RecordingScreen>(bits, colours);
    world.SetScreen(screen.get());
  }
  // A square of half-size h facing the eye (normal -x in body axes) placed at position.
  THObj3D& Square(TIntVec3 position, int32_t colour, int32_t h = 100, int32_t priority = 0) {
    // NewObject returns a slot number, and GetObject returns the object in that slot.
    THObj3D& o = *world.GetObject(world.NewObject(4, 2));
    o.Axis.SetPosition(position);
    AddSquare(o, colour, h, priority);
    return o;
  }
  // The corners go around in the order that, seen from the eye along +x, makes the square face the
  // eye, as the winding test shows.
  static void AddSquare(THObj3D& o, int32_t colour, int32_t h, int32_t priority) {
    TVertex& v = o.Polygons.Vertices;
    v.AddVertex({0, -h, -h});
    v.AddVertex({0, -h, h});
    v.AddVertex({0, h, h});
    v.AddVertex({0, h, -h});
    o.Polygons.SetPriority(priority);
    int32_t idx[] = {0, 1, 2, 3};
    o.Polygons.AddPolygon(4, colour, idx);
  }
  // Clears the recorded polygons so each frame's list stands on its own.
  void Frame() {
    screen->drawn.clear();
    world.RunFrame(0);
  }
  const TRenderer& R() const { return world.Renderer(); }

  // Member order matters here. colours comes before world, which is built from it, and world comes
  // before eye, whose initializer creates the first object in it.
  TColourTable colours;
  TSpaceH3D world{colours};
  std::unique_ptr<RecordingScreen> screen;
  THObj3D& eye = *world.GetObject(world.NewObject(0, 0));
  void SeeFromEye() { world.SetEye(&eye); }
};

TEST_F(SceneTest, SquareFacingTheEyeIsProjectedAndDrawn) {
  SeeFromEye();
  Square({1000, 0, 0}, 7);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  const auto& pts = screen->drawn[0].points;
  ASSERT_EQ(pts.size(), 4u);
  // y = -100 at x = 1000 -> RoundEven(638 * 0.9 * 0.5) + 1 = 288; z scaled by 4/3 -> 133.
  EXPECT_EQ(pts[0].x, 288);
  // Vertex 0 has z = -100, scaled to -133: RoundEven(478 * 0.867 * 0.5) + 1 = RoundEven(207.2) + 1
  // = 208.
  EXPECT_EQ(pts[0].y, RoundEven(Extended(478) * (1 - Extended(133) / 1000) * 0.5) + 1);
  EXPECT_EQ(screen->drawn[0].pixel, 0xffffffu);  // white, eye light head-on with the highlight
}

TEST_F(SceneTest, WindingDecidesFacing) {
  SeeFromEye();
  THObj3D& o = *world.GetObject(world.NewObject(3, 2));
  o.Axis.SetPosition({1000, 0, 0});
  TVertex& v = o.Polygons.Vertices;
  v.AddVertex({0, 0, 100});
  v.AddVertex({0, 100, -100});
  v.AddVertex({0, -100, -100});
  int32_t towards[] = {0, 1, 2};
  int32_t away[] = {2, 1, 0};
  // The triangle wound away is added first, so the first frame must draw nothing.
  o.Polygons.AddPolygon(3, 20, away);
  Frame();
  EXPECT_TRUE(screen->drawn.empty());
  o.Polygons.AddPolygon(3, 21, towards);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  // Colour 21 is expected to be drawn with table entry 21 + 192 at this depth.
  EXPECT_EQ(screen->drawn[0].pixel, screen->PixelOfEntry(21 + 192));
}

TEST_F(SceneTest, NearPlaneCutsAndRemoves) {
  SeeFromEye();
  THObj3D& o = *world.GetObject(world.NewObject(6, 2));
  TVertex& v = o.Polygons.Vertices;
  // Two triangles in the plane y = -10 facing the eye side: one crossing x = 50, one behind it.
  for (TIntVec3 p : {TIntVec3{20, -10, 0}, TIntVec3{200, -10, 0}, TIntVec3{200, -10, -100}, TIntVec3{10, -10, 0},
                     TIntVec3{40, -10, 0}, TIntVec3{40, -10, -20}})
    v.AddVertex(p);
  int32_t crossing[] = {0, 1, 2};
  int32_t behind[] = {3, 4, 5};
  // The crossing triangle has one corner at x = 20, in front of the near plane at 50, so it is cut
  // there. The behind triangle has every corner at x 50 or less and is dropped.
  o.Polygons.AddPolygon(3, 16, crossing);
  o.Polygons.AddPolygon(3, 16, behind);
  Frame();
  ASSERT_EQ(R().ItemCount(), 1);
  const TRenderItem& item = R().Item(0);
  int32_t minX = INT32_MAX;
  for (int32_t c = item.First; c < item.First + item.Count; ++c) minX = std::min(minX, R().Corner(c).x);
  EXPECT_EQ(minX, 50);
}

// The expected sort keys are depth plus priority: 3000 for the far square and 1000 + 5 for the
// prioritised one. Items are drawn largest key first, back to front.
TEST_F(SceneTest, PriorityAndDepthOrder) {
  SeeFromEye();
  Square({1000, -300, 0}, 17, 50, 0);
  Square({1000, 300, 0}, 18, 50, 5);   // same depth, larger priority: drawn first
  Square({3000, 0, 0}, 19, 50, 0);     // farther: drawn before both
  Frame();
  ASSERT_EQ(screen->drawn.size(), 3u);
  EXPECT_EQ(screen->drawn[0].pixel, screen->PixelOfEntry(19 + 192));
  EXPECT_EQ(screen->drawn[1].pixel, screen->PixelOfEntry(18 + 192));
  EXPECT_EQ(screen->drawn[2].pixel, screen->PixelOfEntry(17 + 192));
  EXPECT_EQ(R().Sorted(0).Key, 3000);
  EXPECT_EQ(R().Sorted(1).Key, 1005);
}

// At 8 bits the expected pixel is colour * 13 + shade + 10. Head-on, colour 3 gives 49 with shade
// 0, and at 60 degrees the shade becomes 6.
TEST_F(SceneTest, EightBitShadeFollowsTheViewingAngle) {
  Use(8);
  SeeFromEye();
  THObj3D& square = Square({1000, 0, 0}, 3);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  EXPECT_EQ(screen->drawn[0].pixel, 3u * 13 + 10);  // shade 0
  // 480 for 60 degrees puts a half turn at 1440, the angle used by the lamp below.
  square.Axis.SetAngles(480, 0, 0);                 // seen at 60 degrees
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  EXPECT_EQ(screen->drawn[0].pixel, 3u * 13 + 6 + 10);
}

TEST_F(SceneTest, FixedColourIsNotShadedOnAnyDepth) {
  struct Case {
    int bits;
    uint32_t pixel;
  } cases[] = {{8, 222}, {16, 30u * 1024 + 7 * 32 + 7}, {32, 0xf03c3c}};
  for (const Case& c : cases) {
    Use(c.bits);
    SeeFromEye();
    // Only the eye exists on the first pass, so the square is made once. Later passes keep it
    // while Use swaps the screen. Turning it away from head-on would change any shaded colour.
    if (world.ObjectCount() == 1) Square({1000, 0, 0}, 20).Axis.SetAngles(300, 0, 0);
    Frame();
    ASSERT_EQ(screen->drawn.size(), 1u);
    EXPECT_EQ(screen->drawn[0].pixel, c.pixel) << c.bits;
  }
}

// With zoom, the half-size 250 square spans columns 161 to 479, as y = ±500 would at x = 1000. The
// item's centroid still records depth 1000. Without zoom, y = 250 gives RoundEven(398.75) + 1 =
// 400.
TEST_F(SceneTest, ZoomHalvesDepthAndDoublesTheCentroid) {
  SeeFromEye();
  Square({1000, 0, 0}, 16, 250);
  world.SetZoom(true);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  std::vector<int32_t> xs;
  for (TPoint p : screen->drawn[0].points) xs.push_back(p.x);
  EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), 479);
  EXPECT_EQ(*std::min_element(xs.begin(), xs.end()), 161);
  EXPECT_EQ(R().Item(0).Centroid.x, 1000);
  world.SetZoom(false);
  Frame();
  xs.clear();
  for (TPoint p : screen->drawn[0].points) xs.push_back(p.x);
  EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), 400);
}

TEST_F(SceneTest, LightFromAPointEmitterAtTheEyeMatchesTheEyeLight) {
  SeeFromEye();
  Square({1000, 0, 0}, 4).Axis.SetAngles(200, 100, 0);
  // SetParallel(0) selects a point light. An emitter at the eye must shade exactly like the
  // default eye light.
  world.SetParallel(0);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  uint32_t eyeLight = screen->drawn[0].pixel;
  world.SetEmitter(&eye);
  Frame();
  EXPECT_EQ(screen->drawn[0].pixel, eyeLight);
  world.SetParallel(1);  // the beam along the emitter's x axis
  Frame();
  EXPECT_NE(screen->drawn[0].pixel, 0u);
}

// The lamp is a separate object at the origin, so only its direction changes between the frames.
TEST_F(SceneTest, ParallelBeamRunsAlongTheEmittersXAxis) {
  SeeFromEye();
  THObj3D& lamp = *world.GetObject(world.NewObject(0, 0));
  lamp.Axis.SetAngles(1440, 0, 0);  // shines back towards the eye: front faces get no light
  THObj3D& o = *world.GetObject(world.NewObject(4, 1));
  o.Axis.SetPosition({1000, 0, 0});
  o.Polygons.SetAmbient(0.2);
  AddSquare(o, 7, 100, 0);
  world.SetEmitter(&lamp);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  // Ambient 0.2 gives 255 * 0.2 = 51, which is 0x33 in each channel.
  EXPECT_EQ(screen->drawn[0].pixel, 0x333333u);  // 255 * 0.2, no diffuse light, no highlight
  lamp.Axis.SetAngles(0, 0, 0);  // shining along the view: full light and highlight
  Frame();
  EXPECT_EQ(screen->drawn[0].pixel, 0xffffffu);
}

// Object o holds a square, a polygon with no corners and a two-corner segment. Square p also gets
// a polygon of negative indices with no parent to resolve them.
TEST_F(SceneTest, BrokenPolygonsAreSkipped) {
  SeeFromEye();
  THObj3D& o = *world.GetObject(world.NewObject(4, 3));
  o.Axis.SetPosition({1000, 0, 0});
  AddSquare(o, 7, 100, 0);
  int32_t none[1] = {0};
  int32_t two[] = {0, 1};
  int32_t parentless[] = {-1, -2, -3};
  o.Polygons.AddPolygon(0, 7, none);  // no corners
  o.Polygons.AddPolygon(2, 7, two);   // a segment: no normal, so never facing the eye
  EXPECT_EQ(o.Polygons.Count(), 3);
  THObj3D& p = Square({1000, 0, 0}, 7);
  p.Polygons.AddPolygon(3, 7, parentless);
  Frame();
  EXPECT_EQ(screen->drawn.size(), 2u);  // the two squares only
  int32_t stale[] = {99, 1, 2, 3};
  // Once the first corner is missing, o's whole polygon is dropped. A missing later corner in p
  // only removes that corner, which leaves a triangle.
  o.Polygons.SetPolygon(0, 7, stale, 4);  // the reference corner no longer exists
  int32_t laterStale[] = {0, 1, 2, 1000};
  p.Polygons.SetPolygon(0, 7, laterStale, 4);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  EXPECT_EQ(screen->drawn[0].points.size(), 3u);
}

TEST_F(SceneTest, ColoursOutsideTheTableAreNotDrawn) {
  SeeFromEye();
  // All four squares use colours outside the table, and they must be skipped at both 8 and 32
  // bits.
  for (int32_t colour : {-5, 43, 245, 300}) Square({1000, 0, 0}, colour);
  Use(8);
  Frame();
  EXPECT_TRUE(screen->drawn.empty());
  Use(32);
  Frame();
  EXPECT_TRUE(screen->drawn.empty());
}

// A negative index -(n + 1) refers to parent corner n. The parent has three corners, so -5, which
// is parent corner 4, makes the second triangle invalid, and only the mixed one is drawn.
TEST_F(SceneTest, ChildPolygonsUseParentCorners) {
  SeeFromEye();
  int32_t parentSlot = world.NewObject(4, 1);
  THObj3D& parent = *world.GetObject(parentSlot);
  parent.Axis.SetPosition({1000, 0, 0});
  TVertex& pv = parent.Polygons.Vertices;
  pv.AddVertex({0, 0, 0});
  pv.AddVertex({0, -100, -100});
  pv.AddVertex({0, -100, 100});
  THObj3D& child = *world.GetObject(world.NewChild(parentSlot, 1, 2));
  child.Polygons.Vertices.AddVertex({0, 100, 0});
  int32_t mixed[] = {-1, -2, 0};
  int32_t beyond[] = {-1, -2, -5};
  child.Polygons.AddPolygon(3, 16, mixed);
  child.Polygons.AddPolygon(3, 16, beyond);
  Frame();
  ASSERT_EQ(screen->drawn.size(), 1u);
  EXPECT_EQ(screen->drawn[0].points.size(), 3u);
}

TEST_F(SceneTest, ItemLimitAndCornerBufferAreBounded) {
  SeeFromEye();
  // 21,000 small squares in 21 objects: at most 19,999 are drawn.
  for (int o = 0; o < 21; ++o) {
    // SetMark makes each square's indices 0 to 3 refer to the four vertices added after the mark,
    // and SetOffset places them around the grid point.
    THObj3D& obj = *world.GetObject(world.NewObject(4000, 1000));
    obj.Axis.SetPosition({2000 + o, 0, 0});
    for (int i = 0; i < 1000; ++i) {
      // 40 columns in y from -400 to 380 and 25 rows in z from -250 to 230, all 20 units apart.
      obj.Polygons.Vertices.SetOffset({0, (i % 40) * 20 - 400, (i / 40) * 20 - 250});
      AddSquare(obj, 16, 5, 0);
      obj.Polygons.Vertices.SetMark();
    }
  }
  Frame();
  EXPECT_EQ(R().ItemCount(), TRenderer::kMaxItems);
  EXPECT_EQ(screen->drawn.size(), static_cast<size_t>(TRenderer::kMaxItems));

  // Polygons of 200 corners: 500 of them would need 100,000 corners.
  for (int s = 1; s < world.Capacity(); ++s) world.DeleteObject(s);
  THObj3D& big = *world.GetObject(world.NewObject(200, 500));
  big.Axis.SetPosition({100000, 0, 0});
  std::vector<int32_t> ring;
  for (int i = 0; i < 200; ++i) {
    double a = -i * 2 * kPi / 200;  // clockwise seen from the eye: facing it
    big.Polygons.Vertices.AddVertex({0, RoundEven(10000 * std::cos(a)), RoundEven(10000 * std::sin(a))});
    ring.push_back(i);
  }
  for (int i = 0; i < 500; ++i) big.Polygons.AddPolygon(200, 16, ring.data());
  Frame();
  EXPECT_LE(R().VertexTotal(), TRenderer::kVertexCapacity);
  // 400 polygons of 200 corners hold 80,000 corners. The next polygon would pass the corner
  // capacity, so listing ends there.
  EXPECT_EQ(R().ItemCount(), 400);
}

}  // namespace
}  // namespace zelk
