// A program run by the job with a real surface: one process makes the eye, another builds a
// cube in front of it and turns it with RotHead; frames are caught as they are presented.
#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "common/word.h"
#include "runtime/display/surfaces.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/space.h"
#include "tests/support/fake_host.h"

namespace zelk {
namespace {

// Keeps the centre pixel of every presented frame (Present clears the bitmap afterwards).
class CentreWindow : public IGraphicWindow {
 public:
  void Show() override {}
  void Hide() override {}
  void Present(const cScreen& screen) override { centres.push_back(screen.PixelAt(320, 240)); }
  std::vector<uint32_t> centres;
};

int32_t Op(uint8_t opcode, uint8_t rb = 0, uint8_t ra = 0, uint16_t imm = 0) { return Encode(opcode, rb, ra, imm); }

TIntVec3 Corner(int32_t i) { return {i & 1 ? 100 : -100, i & 2 ? 100 : -100, i & 4 ? 100 : -100}; }

constexpr int32_t kCubeStart = 6;

// 0: camera: NewObject(0, 0), See, then Throw for ever. 6: cube of colour R1 at (RX, RY, RZ),
// turned by 240 units over 1000 ms, then Throw for ever.
std::vector<int32_t> Program() {
  std::vector<int32_t> w = {Op(0xc0), 0, 0, Op(0xc4), Op(0x01), EncodeAddress(0x20, 4)};
  for (int32_t x : {Op(0xc0), 8, 6, Op(0xd1)}) w.push_back(x);
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t x : {Op(0xc1), Corner(i).x, Corner(i).y, Corner(i).z}) w.push_back(x);
  int32_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (auto& f : faces) {
    const Vector_d n = NormalOf(Corner(f[0]), Corner(f[1]), Corner(f[2]));
    const TIntVec3 centre = Corner(f[0]) + Corner(f[2]);
    if (n.X * centre.x + n.Y * centre.y + n.Z * centre.z < 0) std::swap(f[1], f[3]);  // outward
    w.push_back(Op(0xc2, 0, R1, 4));
    for (int32_t k : f) w.push_back(k);
  }
  const int32_t end = static_cast<int32_t>(w.size()) + 2;
  w.push_back(Op(0xa6, 0, 0, 1000));
  w.push_back(240);
  w.push_back(Op(0x01));
  w.push_back(EncodeAddress(0x20, end));
  return w;
}

TEST(WorldProgramTest, CubeIsDrawnAndTurnedBySlices) {
  ManualClock clock;
  NullMemo memo;
  cTextChannel text(memo);
  CentreWindow window;
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  host.window = &window;
  TColourTable colours;
  std::unique_ptr<cScreen> screen = CreateSurface(8, colours, &window);
  TSpaceH3D world(colours);
  world.SetScreen(screen.get());
  cJob job(host, &world, screen.get());
  job.SetThrottle(false);
  ASSERT_TRUE(job.LoadProgramWords(Program(), "").ok());
  std::array<int32_t, 16> regs{};
  ASSERT_TRUE(job.CreateProcess(100, 0, regs.data(), -1));
  regs[RX] = 1000;
  regs[R1] = 4;
  ASSERT_TRUE(job.CreateProcess(100, kCubeStart, regs.data(), -1));
  job.GraphMode();

  for (int step = 0; step < 12; ++step) {
    clock.now += 100;
    ASSERT_EQ(job.Step(), 2);
  }
  ASSERT_FALSE(window.centres.empty());
  // The cube's near face covers the centre in a shade of colour 4 (palette 62 .. 74).
  const uint32_t centre = window.centres.back();
  EXPECT_GE(centre, 4u * 13 + 10);
  EXPECT_LE(centre, 4u * 13 + 22);
  // Steps 2 .. 11 each gave the turn 100 ms: 24 units a step, all 240 after ten steps.
  THObj3D* cube = world.GetObject(1);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->Axis.GetAngles().head, 240);
  EXPECT_EQ(world.ObjectCount(), 2);
  EXPECT_EQ(world.Eye(), world.GetObject(0));
}

}  // namespace
}  // namespace zelk
