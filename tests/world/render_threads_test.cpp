// Frames drawn with 1, 2 and 3 renderer threads are the same bitmap, pixel for pixel, at every
// depth: a scene large enough for every stage to run in parallel, with clipped polygons, child
// objects on their parents' corners, turning objects, zoom and each kind of light.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "runtime/display/surfaces.h"
#include "runtime/world/space.h"

namespace zelk {
namespace {

// Frames of the scene as bitmaps, drawn with the given thread count.
std::vector<std::vector<uint8_t>> Frames(int depth, int32_t threads, int light, bool zoom) {
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(depth, colours, nullptr);
  screen->SetMode(1);
  TSpaceH3D world(colours);
  world.SetRenderThreads(threads);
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
      for (int32_t threads : {2, 3}) {
        const auto many = Frames(depth, threads, light, zoom);
        ASSERT_EQ(many.size(), one.size());
        for (size_t f = 0; f < one.size(); ++f)
          EXPECT_TRUE(many[f] == one[f]) << "depth " << depth << " light " << light << " threads " << threads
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

}  // namespace
}  // namespace zelk
