// Frames drawn with 1 to 4 renderer threads are the same bitmap, pixel for pixel, at every
// depth: a scene large enough for every stage to run in parallel, with clipped polygons, child
// objects on their parents' corners, turning objects, zoom and each kind of light.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "common/word.h"
#include "runtime/display/surfaces.h"
#include "runtime/world/space.h"

namespace zelk {
namespace {

// Frames of the scene as bitmaps, drawn with the given thread count and shading path.
std::vector<std::vector<uint8_t>> Frames(int depth, int32_t threads, int light, bool zoom,
                                         ShadePath shading = ShadePath::kFast) {
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(depth, colours, nullptr);
  screen->SetMode(1);
  TSpaceH3D world(colours);
  world.SetRenderThreads(threads);
  world.SetShadePath(shading);
  world.SetScreen(screen.get());
  THObj3D& eye = *world.GetObject(world.NewObject(0, 0));
  world.SetEye(&eye);
  world.SetZoom(zoom);
  for (int32_t obj = 0; obj < 70; ++obj) {
    THObj3D& o = *world.GetObject(world.NewObject(400, 100));
    // Some objects straddle the near plane and the sides of the view.
    o.Axis.SetPosition({obj % 5 == 0 ? 120 : 600 + 150 * obj, (obj % 7 - 3) * 300, (obj % 3 - 1) * 250});
    o.Axis.SetAngles(obj * 97, obj * 31, obj * 13);
    o.AngularVelocity = {300 + obj, obj % 2 == 0 ? 250 : -190, 70};
    o.Polygons.SetAmbient(0.05 * (obj % 5));
    TVertex& v = o.Polygons.Vertices;
    for (int32_t k = 0; k < 100; ++k) {
      v.SetOffset({(k * 37) % 200 - 100, (k * 53) % 600 - 300, (k * 29) % 500 - 250});
      v.SetMark();
      const int32_t h = 10 + (k * 11) % 90;
      v.AddVertex({0, -h, -h});
      v.AddVertex({k % 3, -h, h});
      v.AddVertex({0, h, h});
      v.AddVertex({-(k % 4), h, -h});
      const int32_t quad[] = {0, 1, 2, 3};
      o.Polygons.SetPriority(k % 4 == 0 ? 50 : 0);
      o.Polygons.AddPolygon(k % 9 == 0 ? 3 : 4, (k + obj) % 45, quad);  // some colours without an entry
    }
    if (obj % 4 == 1) {
      // A child whose triangles use two of the parent's corners.
      THObj3D& c = *world.GetObject(world.NewChild(world.ObjectCount() - 1, 10, 10));
      c.Axis.SetPosition({0, 40, 0});
      for (int32_t k = 0; k < 10; ++k) {
        c.Polygons.Vertices.AddVertex({k * 5, 30, -k * 7});
        const int32_t tri[] = {k, -(4 * k + 1), -(4 * k + 2)};
        c.Polygons.AddPolygon(3, k % 16, tri);
      }
    }
  }
  if (light == 0) world.SetParallel(1);
  if (light >= 1) world.SetParallel(0);
  if (light == 1) world.SetEmitter(world.GetObject(5));
  std::vector<std::vector<uint8_t>> frames;
  const size_t bytes = static_cast<size_t>(screen->Width()) * screen->Height() * depth / 8;
  for (int f = 0; f < 4; ++f) {
    world.RunFrame(137);
    frames.emplace_back(screen->Bits(), screen->Bits() + bytes);
    EXPECT_GT(world.Renderer().DrawCount(), 1024) << "the scene must be large enough for parallel stages";
    EXPECT_GE(world.Renderer().FillArea(), TRenderer::kParallelFillArea) << "and for a parallel fill";
    screen->Present();
  }
  return frames;
}

TEST(RenderThreadsTest, EveryThreadCountDrawsTheSameFrames) {
  for (int depth : {8, 16, 32})
    for (int light : {0, 1, 2}) {
      const bool zoom = light == 2;
      const auto one = Frames(depth, 1, light, zoom);
      for (int32_t threads : {2, 3, 4}) {
        const auto many = Frames(depth, threads, light, zoom);
        ASSERT_EQ(many.size(), one.size());
        for (size_t f = 0; f < one.size(); ++f)
          EXPECT_TRUE(many[f] == one[f]) << "depth " << depth << " light " << light << " threads " << threads
                                         << " frame " << f;
      }
    }
}

// With the fast shading path switched off every polygon is shaded by the exact form: the same
// frames, at every depth, with each kind of light, listed in parts and in one.
TEST(RenderThreadsTest, ExactShadingDrawsTheSameFrames) {
  for (int depth : {8, 16, 32})
    for (int light : {0, 1, 2}) {
      const bool zoom = light == 2;
      const auto fast = Frames(depth, 1, light, zoom);
      for (int32_t threads : {1, 2}) {
        const auto exact = Frames(depth, threads, light, zoom, ShadePath::kExact);
        ASSERT_EQ(exact.size(), fast.size());
        for (size_t f = 0; f < fast.size(); ++f)
          EXPECT_TRUE(exact[f] == fast[f]) << "depth " << depth << " light " << light << " threads " << threads
                                           << " frame " << f;
      }
    }
}

// Render runs Project and Shade as one job; the steps called one by one (as the stage benchmark
// does) draw the same frame, on one thread and on two.
TEST(RenderThreadsTest, StepsOneByOneDrawTheSameFrameAsRender) {
  TColourTable colours;
  std::vector<std::unique_ptr<THObj3D>> objects;
  objects.push_back(std::make_unique<THObj3D>(0, nullptr, 0));
  for (int32_t obj = 0; obj < 30; ++obj) {
    objects.push_back(std::make_unique<THObj3D>(400, nullptr, 100));
    THObj3D& o = *objects.back();
    o.Axis.SetPosition({obj % 4 == 0 ? 150 : 900 + 200 * obj, (obj % 5 - 2) * 250, (obj % 3 - 1) * 200});
    o.Axis.SetAngles(obj * 211, obj * 37, obj * 19);
    for (int32_t k = 0; k < 100; ++k) {
      o.Polygons.Vertices.SetOffset({(k * 37) % 200 - 100, (k * 53) % 600 - 300, (k * 29) % 500 - 250});
      o.Polygons.Vertices.SetMark();
      const int32_t h = 8 + (k * 13) % 120;
      for (TIntVec3 c : {TIntVec3{0, -h, -h}, TIntVec3{0, -h, h}, TIntVec3{0, h, h}, TIntVec3{0, h, -h}})
        o.Polygons.Vertices.AddVertex(c);
      const int32_t quad[] = {0, 1, 2, 3};
      o.Polygons.AddPolygon(4, (k + obj) % 43, quad);
    }
  }
  for (const auto& o : objects) TSpaceH3D::UpdateNode(*o, 10);
  TRenderScene scene;
  scene.Objects = std::span<const std::unique_ptr<THObj3D>>(objects);
  scene.Eye = objects.front().get();
  scene.Colours = &colours;
  for (int depth : {8, 32})
    for (int32_t threads : {1, 2}) {
      std::unique_ptr<cScreen> whole = CreateSurface(depth, colours, nullptr), steps = CreateSurface(depth, colours, nullptr);
      TRenderer a(TSpaceH3D::kFar, TSpaceH3D::kNear), b(TSpaceH3D::kFar, TSpaceH3D::kNear);
      a.SetThreads(threads);
      b.SetThreads(threads);
      for (cScreen* screen : {whole.get(), steps.get()}) screen->SetMode(1);
      a.Render(scene, *whole);
      b.EyeTransform(scene);
      b.BuildList(scene, *steps);
      b.Project(*steps);
      b.Shade(scene, *steps);
      if (b.ItemCount() > 0) b.Sort();
      b.Draw(*steps);
      ASSERT_GT(a.DrawCount(), 1024);
      const size_t bytes = static_cast<size_t>(whole->Width()) * whole->Height() * depth / 8;
      EXPECT_EQ(std::memcmp(whole->Bits(), steps->Bits(), bytes), 0) << "depth " << depth << " threads " << threads;
      EXPECT_EQ(a.FillArea(), b.FillArea());
    }
}

// Everything a frame leaves in the renderer, as the one-thread build numbers it.
struct TFrameRecord {
  std::vector<uint8_t> bits;
  int32_t items = 0, vertices = 0;
  int64_t area = 0;
  std::vector<int32_t> fields;  // per item: First, Count, Colour, Key, Pixel, Index; per sorted item: Key, First
  std::vector<int32_t> corners;  // per corner: eye x, y, z, screen x, y
  bool operator==(const TFrameRecord&) const = default;
};

using TSceneMaker = std::function<void(TSpaceH3D&)>;

TFrameRecord Record(const TSceneMaker& make, int32_t threads) {
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(32, colours, nullptr);
  screen->SetMode(1);
  TSpaceH3D world(colours);
  world.SetRenderThreads(threads);
  world.SetScreen(screen.get());
  world.SetEye(world.GetObject(world.NewObject(0, 0)));
  make(world);
  world.RunFrame(10);
  const TRenderer& r = world.Renderer();
  TFrameRecord f;
  f.bits.assign(screen->Bits(), screen->Bits() + static_cast<size_t>(screen->Width()) * screen->Height() * 4);
  f.items = r.ItemCount();
  f.vertices = r.VertexTotal();
  f.area = r.FillArea();
  for (int32_t i = 0; i < r.ItemCount(); ++i) {
    const TRenderItem item = r.Item(i);
    for (int32_t x : {item.First, item.Count, item.Colour, item.Key, static_cast<int32_t>(item.Pixel), item.Index})
      f.fields.push_back(x);
    for (int32_t c = item.First; c < item.First + item.Count; ++c) {
      const TIntVec3 e = r.Corner(c);
      const TPoint p = r.Point(c);
      for (int32_t x : {e.x, e.y, e.z, p.x, p.y}) f.corners.push_back(x);
    }
  }
  for (int32_t i = 0; i < r.ItemCount(); ++i) {
    f.fields.push_back(r.Sorted(i).Key);
    f.fields.push_back(r.Sorted(i).First);
  }
  return f;
}

// `count` quads facing the eye in one object at depth x, spread over the view.
void QuadObject(TSpaceH3D& world, int32_t count, int32_t x, int32_t seed) {
  THObj3D& o = *world.GetObject(world.NewObject(4 * count, count));
  o.Axis.SetPosition({x, 0, 0});
  TVertex& v = o.Polygons.Vertices;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = i + seed;
    v.SetOffset({(k * 37) % 400 - 200, (k * 53) % 1600 - 800, (k * 29) % 1100 - 550});
    v.SetMark();
    const int32_t h = 6 + k % 20;
    for (TIntVec3 c : {TIntVec3{0, -h, -h}, TIntVec3{0, -h, h}, TIntVec3{0, h, h}, TIntVec3{0, h, -h}})
      v.AddVertex(c);
    const int32_t quad[] = {0, 1, 2, 3};
    o.Polygons.SetPriority(k % 7 == 0 ? 40 : 0);
    o.Polygons.AddPolygon(4, k % 20, quad);  // some colours without an entry
  }
}

// Objects listed by several threads are joined into the list one thread builds: items, their
// numbering, corners, projected corners, sorted order and bitmap. Where the joined list would
// pass the item or corner limit, the frame is listed again on one thread and ends where that
// list ends.
TEST(RenderThreadsTest, PartsJoinIntoTheOneThreadList) {
  struct TCase {
    const char* name;
    TSceneMaker make;
    int32_t items;  // expected item count (0: not checked)
  };
  const TCase cases[] = {
      {"under the limits",
       [](TSpaceH3D& w) {
         for (int32_t o = 0; o < 30; ++o)
           QuadObject(w, 200 + 37 * (o % 5), o % 6 == 0 ? 120 : 2000 + 150 * o, 1000 * o);
       },
       0},
      {"item limit over the parts together",
       [](TSpaceH3D& w) {
         for (int32_t o = 0; o < 21; ++o) QuadObject(w, 1000, 2000 + 200 * (o % 20), 1000 * o);
       },
       TRenderer::kMaxItems},
      {"item limit inside one part",
       [](TSpaceH3D& w) {
         // 20,000 triangles (one more than the item limit, fewer corners than the corner
         // buffer holds), then a small object behind the eye: the other part lists nothing.
         THObj3D& o = *w.GetObject(w.NewObject(3 * 20000, 20000));
         o.Axis.SetPosition({3000, 0, 0});
         for (int32_t k = 0; k < 20000; ++k) {
           o.Polygons.Vertices.SetOffset({(k * 37) % 400 - 200, (k * 53) % 1600 - 800, (k * 29) % 1100 - 550});
           o.Polygons.Vertices.SetMark();
           for (TIntVec3 c : {TIntVec3{0, -9, -9}, TIntVec3{0, 0, 9}, TIntVec3{0, 9, -9}})
             o.Polygons.Vertices.AddVertex(c);
           const int32_t tri[] = {0, 1, 2};
           o.Polygons.AddPolygon(3, k % 16, tri);
         }
         QuadObject(w, 10, -2500, 7);
       },
       TRenderer::kMaxItems},
      {"corner limit over the parts together",
       [](TSpaceH3D& w) {
         // Two objects of 250 polygons with 200 corners each: 50,000 corners a part, 100,000 in all.
         for (int32_t n = 0; n < 2; ++n) {
           THObj3D& o = *w.GetObject(w.NewObject(2200, 250));
           o.Axis.SetPosition({100000 + 1000 * n, 0, 0});
           std::vector<int32_t> ring;
           for (int32_t i = 0; i < 200; ++i) {
             const double a = -i * 2 * kPi / 200;  // clockwise seen from the eye: facing it
             o.Polygons.Vertices.AddVertex({0, RoundEven(10000 * std::cos(a)), RoundEven(10000 * std::sin(a))});
             ring.push_back(i);
           }
           for (int32_t i = 200; i < 2200; ++i) o.Polygons.Vertices.AddVertex({0, i, 0});  // enough vertices for parts
           for (int32_t i = 0; i < 250; ++i) o.Polygons.AddPolygon(200, 16 + n, ring.data());
         }
       },
       400},
  };
  for (const TCase& c : cases) {
    const TFrameRecord one = Record(c.make, 1);
    if (c.items != 0) {
      EXPECT_EQ(one.items, c.items) << c.name;
    }
    EXPECT_LE(one.vertices, TRenderer::kVertexCapacity) << c.name;
    for (int32_t threads : {2, 3, 4}) EXPECT_TRUE(Record(c.make, threads) == one) << c.name << ", threads " << threads;
  }
}

// Every part of every job runs exactly once and has returned when Run returns, whatever the
// parts per thread, with jobs back to back (helpers spinning), after a pause or a job after
// which the helpers sleep at once (helpers asleep), after an alert, and with one part slow so
// that the others are taken by whichever thread is free: a thread that finishes its own share
// runs the parts nobody has begun.
TEST(RenderThreadsTest, WorkersRunEveryPartOnce) {
  struct TCase {
    int32_t threads, parts;
    int32_t slow;  // part that sleeps a little (-1: none)
    std::chrono::microseconds gap;
    bool alert;
    bool sleepAfter;  // every third job lets the helpers sleep at once
  };
  using std::chrono::microseconds;
  const TCase cases[] = {
      {2, 2, -1, microseconds(0), false, false},    {2, 4, -1, microseconds(0), false, false},
      {2, 3, -1, microseconds(0), false, false},    {3, 8, -1, microseconds(0), false, false},
      {2, 4, -1, microseconds(1500), false, false}, {2, 4, -1, microseconds(1500), true, false},
      {2, 4, -1, microseconds(0), false, true},     {2, 4, -1, microseconds(300), true, true},
      {2, 4, 0, microseconds(0), false, false},     {2, 4, 2, microseconds(0), false, true},
      {4, 8, 5, microseconds(300), false, false},   {2, 1, -1, microseconds(0), false, false},
  };
  for (const TCase& c : cases) {
    TFrameWorkers workers;
    workers.SetThreads(c.threads);
    int32_t others = 0;  // parts run by a thread other than the caller
    for (int32_t job = 1; job <= 60; ++job) {
      if (c.gap.count() > 0 && job % 10 == 0) {
        std::this_thread::sleep_for(c.gap);
        if (c.alert) workers.Alert();
      }
      std::array<int32_t, TFrameWorkers::kMaxThreads> runs{};
      std::array<std::thread::id, TFrameWorkers::kMaxThreads> by{};
      const auto after = c.sleepAfter && job % 3 == 0 ? TFrameWorkers::TAfter::kSleep : TFrameWorkers::TAfter::kSpin;
      workers.Run(
          c.parts,
          [&](int32_t k) {
            if (k == c.slow) std::this_thread::sleep_for(microseconds(200));
            ++runs[static_cast<size_t>(k)];  // each part writes only its own entries
            by[static_cast<size_t>(k)] = std::this_thread::get_id();
          },
          after);
      for (int32_t k = 0; k < TFrameWorkers::kMaxThreads; ++k) {
        ASSERT_EQ(runs[static_cast<size_t>(k)], k < c.parts ? 1 : 0)
            << "threads " << c.threads << " parts " << c.parts << " job " << job << " part " << k;
        if (k < c.parts && by[static_cast<size_t>(k)] != std::this_thread::get_id()) ++others;
      }
    }
    if (c.parts == 1) {
      EXPECT_EQ(others, 0) << "a job of one part runs on the caller";
    }
  }
}

}  // namespace
}  // namespace zelk
