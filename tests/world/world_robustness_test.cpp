// Pseudo-random instructions of groups 10-13 with extreme register values, executed against a
// small world of cubes that is drawn after every few instructions. Nothing is asserted about
// the results: the test is there for the sanitizer build, which stops on any access outside
// the buffers or any undefined arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string_view>
#include <vector>

#include "common/word.h"
#include "runtime/vm/job.h"
#include "runtime/vm/object_instructions.h"
#include "runtime/vm/process.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/space.h"
#include "tests/support/fake_host.h"
#include "tests/world/fake_screen.h"

namespace zelk {
namespace {

int32_t Pick(std::mt19937& rng) {
  static constexpr std::array<int32_t, 12> kEdges = {0,          1,       -1,      2,         3,        50,
                                                     INT32_MIN, INT32_MAX, 100000, -4000000, 4000000, 65535};
  if (rng() % 8 == 0) return kEdges[rng() % kEdges.size()];
  return static_cast<int32_t>(rng() % 4001) - 2000;
}

// A cube in front of the eye, with spare room for more vertices and polygons.
// With a parent slot the cube is a child, and one more face uses two of the parent's corners.
void GiveCube(cProcess& p, TSpaceH3D& world, int32_t y, int32_t parentSlot = -1) {
  p.objectNumber = parentSlot < 0 ? world.NewObject(16, 12) : world.NewChild(parentSlot, 16, 12);
  p.object = world.GetObject(p.objectNumber);
  if (p.object == nullptr) return;
  for (int32_t i = 0; i < 8; ++i)
    p.object->Polygons.Vertices.AddVertex({i & 1 ? 100 : -100, i & 2 ? 100 : -100, i & 4 ? 100 : -100});
  int32_t faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (int k = 0; k < 6; ++k) p.object->Polygons.AddPolygon(4, k * 7 % 43, faces[k]);
  const int32_t withParent[] = {0, -1, -2};
  if (parentSlot >= 0) p.object->Polygons.AddPolygon(3, 5, withParent);
  p.object->Axis.SetPosition({parentSlot < 0 ? 1500 : 300, y, 0});
}

int Execute(cProcess& p, int32_t& budget) {
  switch (p.group) {
    case 10: return ExecuteMoveGroup(p, budget);
    case 11: return ExecuteWholeObjectGroup(p, budget);
    case 12: return ExecuteObjectGroup(p);
    default: return ExecutePositionGroup(p);
  }
}

TEST(WorldRobustnessTest, RandomObjectInstructionsAndFrames) {
  std::mt19937 rng(20261215);
  StillClock clock;
  NullMemo memo;
  cTextChannel text(memo);
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  TColourTable colours;
  TSpaceH3D world(colours);
  testing::RecordingScreen screen(32, colours);
  world.SetScreen(&screen);
  cJob job(host, &world, &screen);

  std::vector<int32_t> code(4096);
  for (int32_t& w : code) w = Pick(rng);
  ASSERT_TRUE(job.LoadProgramWords(code, "").ok());
  THObj3D* eye = world.GetObject(world.NewObject(0, 0));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(job.CreateProcess(16, 0, nullptr, -1));
    GiveCube(*job.ProcessAt(i), world, 400 * i - 600);
  }

  size_t drawn = 0;
  for (int round = 0; round < 20000; ++round) {
    cProcess& p = *job.ProcessAt(static_cast<int32_t>(rng() % 4));
    if (p.object == nullptr && rng() % 4 == 0)
      GiveCube(p, world, 0, rng() % 2 == 0 ? -1 : static_cast<int32_t>(rng() % 8));
    for (int r = 1; r < 15; ++r) p.registers[static_cast<size_t>(r)] = Pick(rng);
    for (int d = 0; d < p.dataSize; ++d) p.dataMemory[static_cast<size_t>(d)] = static_cast<int32_t>(rng() % 9) - 2;
    p.PC = static_cast<int32_t>(rng() % code.size());
    p.remaining = 0;
    p.MES = rng() % 8 == 0 ? 1 : 0;
    const DecodedWord d = Decode(Encode(static_cast<uint8_t>(0xa0 + rng() % 64), static_cast<uint8_t>(rng() % 16),
                                        static_cast<uint8_t>(rng() % 16), static_cast<uint16_t>(rng() % 40)));
    p.group = d.group;
    p.type = d.type;
    p.Rb = d.rb;
    p.Ra = d.ra;
    p.imm16 = d.imm16;
    p.addr24 = d.addr24;
    int32_t budget = static_cast<int32_t>(rng() % 50) + 1;
    for (int again = 0; again < 3 && budget > 0; ++again) {
      if (Execute(p, budget) != 0 || p.remaining == 0) break;
      budget = static_cast<int32_t>(rng() % 50) + 1;
    }
    if (round % 50 == 0) {
      world.SetEye(rng() % 4 == 0 ? world.GetObject(static_cast<int32_t>(rng() % 8)) : eye);
      world.SetZoom(rng() % 2 == 0);
      world.SetParallel(static_cast<int32_t>(rng() % 2));
      world.SetEmitter(world.GetObject(static_cast<int32_t>(rng() % 8)));
      for (int i = 0; i < 4; ++i) {  // bring the objects back into view now and then
        THObj3D* o = job.ProcessAt(i)->object;
        if (o != nullptr && rng() % 2 == 0) o->Axis.SetPosition({1500, 400 * i - 600, 0});
      }
      screen.drawn.clear();
      world.RunFrame(static_cast<int32_t>(rng() % 100));
      drawn += screen.drawn.size();
    }
    if (rng() % 500 == 0 && p.object != nullptr) {
      world.DeleteObject(p.objectNumber);
      p.object = nullptr;
      p.objectNumber = -1;
    }
  }
  EXPECT_GT(drawn, 100u);  // the random scenes did reach the drawing step
}

}  // namespace
}  // namespace zelk
