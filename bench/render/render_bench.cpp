// Frame time of the world renderer into the real surfaces, and scheduler steps per second of
// a program whose processes each turn their own cube with rendering on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "common/word.h"
#include "runtime/display/surfaces.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/frame_workers.h"
#include "runtime/world/space.h"
#include "tests/support/fake_host.h"

namespace zelk {
namespace {

using TMakeObject = std::function<THObj3D&(int32_t vertices, int32_t polygons)>;

// A field of small quads facing the eye, spread over the view at depths 2000 .. 6000, all
// visible and front-facing; objects of up to 1000 quads each. The objects turn about their
// z axes (head, the first angle) by 100 angle units a second, 1 unit in a 10 ms frame, so the
// view and the shading change from frame to frame while every quad stays in view for hundreds
// of frames.
void BuildQuadField(const TMakeObject& make, int32_t polygons) {
  constexpr int32_t kPerObject = 1000;
  int32_t made = 0;
  for (int32_t obj = 0; made < polygons; ++obj) {
    const int32_t count = std::min(kPerObject, polygons - made);
    THObj3D& o = make(4 * count, count);
    o.Axis.SetPosition({2000 + 200 * (obj % 20), 0, 0});
    o.AngularVelocity = {obj % 2 == 0 ? 100 : -100, 0, 0};
    TVertex& v = o.Polygons.Vertices;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t k = made + i;
      v.SetOffset({(k * 37) % 400 - 200, (k * 53) % 1600 - 800, (k * 29) % 1100 - 550});
      v.SetMark();
      v.AddVertex({0, -12, -12});
      v.AddVertex({0, -12, 12});
      v.AddVertex({0, 12, 12});
      v.AddVertex({0, 12, -12});
      const int32_t quad[] = {0, 1, 2, 3};
      o.Polygons.AddPolygon(4, k % 16, quad);
    }
    made += count;
  }
}

// Fill rate: `polygons` large quads (about 100 to 300 pixels across) in one object, overlapping
// each other many times over the whole bitmap, turning slowly.
void BuildFillScene(const TMakeObject& make, int32_t polygons) {
  THObj3D& o = make(4 * polygons, polygons);
  o.Axis.SetPosition({3000, 0, 0});
  o.AngularVelocity = {0, 0, 100};
  TVertex& v = o.Polygons.Vertices;
  for (int32_t k = 0; k < polygons; ++k) {
    const int32_t h = 250 + (k * 97) % 500;
    v.SetOffset({(k * 41) % 1000 - 500, (k * 613) % 3600 - 1800, (k * 331) % 2400 - 1200});
    v.SetMark();
    v.AddVertex({0, -h, -h});
    v.AddVertex({0, -h, h});
    v.AddVertex({0, h, h});
    v.AddVertex({0, h, -h});
    const int32_t quad[] = {0, 1, 2, 3};
    o.Polygons.AddPolygon(4, k % 16, quad);
  }
}

using TBuildScene = void (*)(const TMakeObject&, int32_t);

// Frames of a world: RunFrame(10) and Present, as a running program draws them.
void RunFrames(benchmark::State& state, TBuildScene build) {
  const int depth = static_cast<int>(state.range(0));
  const int32_t polygons = static_cast<int32_t>(state.range(1));
  const int32_t threads = static_cast<int32_t>(state.range(2));
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(depth, colours, nullptr);
  screen->SetMode(1);
  TSpaceH3D world(colours);
  world.SetRenderThreads(threads);
  world.SetScreen(screen.get());
  world.SetEye(world.GetObject(world.NewObject(0, 0)));
  build([&world](int32_t vertices, int32_t polys) -> THObj3D& {
    return *world.GetObject(world.NewObject(vertices, polys));
  }, polygons);
  world.RunFrame(10);  // one untimed frame: the buffers and helper threads are set up
  screen->Present();
  for (auto _ : state) {
    world.RunFrame(10);
    screen->Present();
  }
  state.counters["drawn"] = world.Renderer().DrawCount();
}

// With ZELK_BENCH_FRAMES=N in the environment, each case runs exactly N frames from a fresh
// world. The quad field's objects turn, so the cost of a frame depends on how far they have
// turned (after 720 frames they face away); a comparison with another program is only fair
// over the same frames.
void FixedFrames(benchmark::internal::Benchmark* b) {
  if (const char* frames = std::getenv("ZELK_BENCH_FRAMES"); frames != nullptr && std::atoi(frames) > 0)
    b->Iterations(std::atoi(frames));
}

void BM_Frame(benchmark::State& state) { RunFrames(state, BuildQuadField); }
BENCHMARK(BM_Frame)
    ->ArgsProduct({{8, 16, 32}, {1000, 5000, 19999}, {1, 2}})
    ->ArgNames({"bits", "polygons", "threads"})
    ->Apply(FixedFrames)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state) { RunFrames(state, BuildFillScene); }
BENCHMARK(BM_Fill)
    ->ArgsProduct({{8, 32}, {300}, {1, 2}})
    ->ArgNames({"bits", "polygons", "threads"})
    ->Unit(benchmark::kMillisecond);

// The quad field as the renderer reads it, without a world: objects[0] is the eye.
TRenderScene QuadFieldScene(int32_t polygons, const TColourTable& colours,
                            std::vector<std::unique_ptr<THObj3D>>& objects) {
  objects.push_back(std::make_unique<THObj3D>(0, nullptr, 0));
  BuildQuadField([&objects](int32_t vertices, int32_t polys) -> THObj3D& {
    objects.push_back(std::make_unique<THObj3D>(vertices, nullptr, polys));
    return *objects.back();
  }, polygons);
  TRenderScene scene;
  scene.Objects = std::span<const std::unique_ptr<THObj3D>>(objects);
  scene.Eye = objects.front().get();
  scene.Colours = &colours;
  return scene;
}

// The quad field's frame stage by stage: milliseconds per frame of the eye transform, the
// facing and view tests (with clipping), projection, shading, sorting, filling and clearing.
void BM_FrameStages(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const int32_t polygons = static_cast<int32_t>(state.range(1));
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(depth, colours, nullptr);
  screen->SetMode(1);
  std::vector<std::unique_ptr<THObj3D>> objects;
  const TRenderScene scene = QuadFieldScene(polygons, colours, objects);
  TRenderer renderer(TSpaceH3D::kFar, TSpaceH3D::kNear);
  renderer.SetThreads(static_cast<int32_t>(state.range(2)));
  using Clock = std::chrono::steady_clock;
  enum { kTransform, kTests, kProject, kShade, kSort, kFill, kClear, kStages };
  static constexpr const char* kNames[kStages] = {"transform", "tests", "project", "shade", "sort", "fill", "clear"};
  double total[kStages] = {};
  for (auto _ : state) {
    for (const auto& o : objects) TSpaceH3D::UpdateNode(*o, 10);
    Clock::time_point t[kStages + 1];
    t[0] = Clock::now();
    renderer.EyeTransform(scene);
    t[1] = Clock::now();
    renderer.BuildList(scene, *screen);
    t[2] = Clock::now();
    renderer.Project(*screen);
    t[3] = Clock::now();
    renderer.Shade(scene, *screen);
    t[4] = Clock::now();
    if (renderer.ItemCount() > 0) renderer.Sort();
    t[5] = Clock::now();
    renderer.Draw(*screen);
    t[6] = Clock::now();
    screen->Present();
    t[7] = Clock::now();
    for (int k = 0; k < kStages; ++k) total[k] += std::chrono::duration<double, std::milli>(t[k + 1] - t[k]).count();
  }
  for (int k = 0; k < kStages; ++k)
    state.counters[kNames[k]] = benchmark::Counter(total[k], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FrameStages)
    ->ArgsProduct({{32}, {19999}, {1, 2}})
    ->ArgNames({"bits", "polygons", "threads"})
    ->Unit(benchmark::kMillisecond);

// The shading stage alone on the quad field (32 bits, one thread): on the fast path, and with
// the path switched off so that every polygon is shaded in long double. The list is built and
// projected afresh, untimed, before each run.
void BM_Shade(benchmark::State& state) {
  const ShadePath path = state.range(0) == 0 ? ShadePath::kFast : ShadePath::kExact;
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(32, colours, nullptr);
  screen->SetMode(1);
  std::vector<std::unique_ptr<THObj3D>> objects;
  const TRenderScene scene = QuadFieldScene(19999, colours, objects);
  TRenderer renderer(TSpaceH3D::kFar, TSpaceH3D::kNear);
  renderer.SetShadePath(path);
  for (const auto& o : objects) TSpaceH3D::UpdateNode(*o, 10);
  renderer.EyeTransform(scene);
  for (auto _ : state) {
    state.PauseTiming();
    renderer.BuildList(scene, *screen);
    renderer.Project(*screen);
    state.ResumeTiming();
    renderer.Shade(scene, *screen);
  }
  state.counters["polygons/s"] = benchmark::Counter(
      static_cast<double>(renderer.ItemCount()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Shade)->Arg(0)->Arg(1)->ArgNames({"exact"})->Unit(benchmark::kMicrosecond);

// The eye transform alone: the quad field's vertices and polygon normals into eye space, on one
// thread (the node update each frame is timed with it: twenty objects, little next to the vertices).
void BM_EyeTransform(benchmark::State& state) {
  const int32_t polygons = static_cast<int32_t>(state.range(0));
  TColourTable colours;
  std::vector<std::unique_ptr<THObj3D>> objects;
  const TRenderScene scene = QuadFieldScene(polygons, colours, objects);
  TRenderer renderer(TSpaceH3D::kFar, TSpaceH3D::kNear);
  for (auto _ : state) {
    for (const auto& o : objects) TSpaceH3D::UpdateNode(*o, 10);
    renderer.EyeTransform(scene);
  }
  state.counters["vertices/s"] =
      benchmark::Counter(4.0 * polygons * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EyeTransform)->Arg(1000)->Arg(19999)->ArgNames({"polygons"})->Apply(FixedFrames)->Unit(benchmark::kMicrosecond);

// The vertex pass of the eye transform on each of its paths (0: AVX2, 1: SSE2, 2: one by one),
// over the 4,000 vertices of 1,000 quads as the quad field places them; an AVX2 request on a
// processor without it runs SSE2.
void BM_EyeRecords(benchmark::State& state) {
  constexpr TEyeTransform::Path kPaths[] = {TEyeTransform::Path::kAvx2, TEyeTransform::Path::kSse2,
                                            TEyeTransform::Path::kScalar};
  const TEyeTransform::Path path = kPaths[state.range(0)];
  std::vector<TVertexRecord> records;
  for (int32_t k = 0; k < 1000; ++k) {
    const TIntVec3 offset{(k * 37) % 400 - 200, (k * 53) % 1600 - 800, (k * 29) % 1100 - 550};
    for (const TIntVec3& c : {TIntVec3{0, -12, -12}, TIntVec3{0, -12, 12}, TIntVec3{0, 12, 12}, TIntVec3{0, 12, -12}})
      records.push_back({offset + c, {}});
  }
  const TEyeTransform transform(QuaternionToMatrix(EulerToQuaternion(333, 20, 5)), {3000, 10, -20});
  for (auto _ : state) {
    TIntVec3 lo{INT32_MAX, INT32_MAX, INT32_MAX}, hi{INT32_MIN, INT32_MIN, INT32_MIN};
    transform.ApplyRecords(records.data(), static_cast<int32_t>(records.size()), lo, hi, path);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(records.size() * state.iterations()), benchmark::Counter::kIsRate);
  if (path == TEyeTransform::Path::kAvx2 && !TEyeTransform::HasAvx2()) state.SetLabel("no AVX2: ran SSE2");
}
BENCHMARK(BM_EyeRecords)->DenseRange(0, 2)->ArgNames({"path"})->Unit(benchmark::kMicrosecond);

// One hand-off of an empty job to the helper threads and back: what a frame pays per parallel
// stage before any work is shared, when the jobs come `idle` microseconds apart (0: back to
// back), as a frame's stages and frames do. Only the hand-off is timed.
void BM_HandOff(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  TFrameWorkers workers;
  workers.SetThreads(static_cast<int32_t>(state.range(0)));
  const auto idle = std::chrono::microseconds(state.range(1));
  int32_t sink[TFrameWorkers::kMaxThreads] = {};
  workers.Run(workers.Threads(), [&](int32_t k) { sink[k] += k; });  // helpers started
  for (auto _ : state) {
    const Clock::time_point until = Clock::now() + idle;
    while (Clock::now() < until) {
    }
    const Clock::time_point start = Clock::now();
    workers.Run(workers.Threads(), [&](int32_t k) { sink[k] += k; });
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_HandOff)
    ->ArgsProduct({{2}, {0, 20, 200, 2000}})
    ->ArgNames({"threads", "idle_us"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int32_t Op(uint8_t opcode, uint8_t rb = 0, uint8_t ra = 0, uint16_t imm = 0) { return Encode(opcode, rb, ra, imm); }

// Camera process (start 0): its object becomes the eye, then it yields forever.
// Cube process (start kCube): a 200-unit cube at (RX, RY, RZ) in colour R1, turned for ever
// by RotHead 90 over 1000 ms at a time.
constexpr int32_t kCube = 6;

TIntVec3 CubeCorner(int32_t i) { return {i & 1 ? 100 : -100, i & 2 ? 100 : -100, i & 4 ? 100 : -100}; }

std::vector<int32_t> CubeProgram() {
  std::vector<int32_t> w = {Op(0xc0), 0, 0, Op(0xc4), Op(0x01), EncodeAddress(0x20, 4)};
  for (int32_t x : {Op(0xc0), 8, 6, Op(0xd1)}) w.push_back(x);
  for (int32_t i = 0; i < 8; ++i) {
    const TIntVec3 c = CubeCorner(i);
    for (int32_t x : {Op(0xc1), c.x, c.y, c.z}) w.push_back(x);
  }
  // Each face wound so that its normal points out of the cube.
  int32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (auto& f : faces) {
    const Vector_d n = NormalOf(CubeCorner(f[0]), CubeCorner(f[1]), CubeCorner(f[2]));
    const TIntVec3 centre = CubeCorner(f[0]) + CubeCorner(f[2]);
    if (n.X * centre.x + n.Y * centre.y + n.Z * centre.z < 0) std::swap(f[1], f[3]);
    w.push_back(Op(0xc2, 0, R1, 4));
    for (int32_t k : f) w.push_back(k);
  }
  const int32_t loop = static_cast<int32_t>(w.size());
  w.push_back(Op(0xa6, 0, 0, 1000));
  w.push_back(90);
  w.push_back(EncodeAddress(0x20, loop));
  return w;
}

void BM_AnimatedCubes(benchmark::State& state) {
  const int32_t processes = static_cast<int32_t>(state.range(0));
  ManualClock clock;
  NullMemo memo;
  cTextChannel text(memo);
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(32, colours, nullptr);
  TSpaceH3D world(colours);
  world.SetScreen(screen.get());
  cJob job(host, &world, screen.get());
  job.SetThrottle(false);
  if (!job.LoadProgramWords(CubeProgram(), "").ok()) {
    state.SkipWithError("program did not load");
    return;
  }
  std::array<int32_t, 16> regs{};
  job.CreateProcess(100, 0, regs.data(), -1);
  for (int32_t i = 1; i < processes; ++i) {
    regs[RX] = 1500 + 400 * (i % 10);
    regs[RY] = 400 * ((i / 10) % 10) - 1800;
    regs[RZ] = 300 * (i / 100) - 1400;
    regs[R1] = i % 16;
    job.CreateProcess(100, kCube, regs.data(), -1);
  }
  job.GraphMode();
  for (int i = 0; i < 3; ++i) {  // newborn pass, then every object is built
    clock.now += 10;
    job.Step();
  }
  for (auto _ : state) {
    clock.now += 10;
    benchmark::DoNotOptimize(job.Step());
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["drawn"] = world.Renderer().DrawCount();
  state.counters["objects"] = world.ObjectCount();
}
BENCHMARK(BM_AnimatedCubes)->Arg(1000)->ArgNames({"processes"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelk

BENCHMARK_MAIN();
