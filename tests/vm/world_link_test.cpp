// The job and the process instructions that reach into the world: CHILD, DELPRC, process
// deletion and the object count of the error report.
#include <gtest/gtest.h>

#include "runtime/display/colour_table.h"
#include "runtime/vm/run_errors.h"
#include "runtime/world/space.h"
#include "tests/vm/vm_program.h"

namespace zelk {
namespace {

class WorldLinkTest : public ::testing::Test, public VmHarness {
 protected:
  // A job over a real world whose first process owns an object.
  void StartWithObject(const std::vector<int32_t>& words) {
    job = std::make_unique<cJob>(host, &world, nullptr, 1 << 16);
    int32_t object = world.NewObject(8, 8);
    job->CreateProcess(100, 0, nullptr, object);
    ASSERT_TRUE(job->LoadProgramWords(words, "").ok());
    ASSERT_NE(P().object, nullptr);
  }
  // The job goes first, as in a run: its processes take their objects out of the world.
  void TearDown() override { job.reset(); }

  TColourTable colours;
  TSpaceH3D world{colours};
};

TEST_F(WorldLinkTest, ChildGetsAChildObjectOfTheCreator) {
  StartWithObject({J(Op::CHILD, 6), 20, 4, 4, I(Op::THROW), J(Op::BRA, 4), I(Op::THROW), J(Op::BRA, 6)});
  EXPECT_TRUE(Slice());
  EXPECT_EQ(P().PC, 5);  // past the three extra words
  cProcess* child = job->ProcessAt(1);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child->objectNumber, -1);
  EXPECT_NE(child->object, nullptr);
  EXPECT_EQ(child->dataSize, 20);
  EXPECT_EQ(world.ObjectCount(), 2);
  job->DeleteProcess(1);  // the process takes its object out of the world
  EXPECT_EQ(world.ObjectCount(), 1);
}

TEST_F(WorldLinkTest, ChildOnFullTableIsError103AndKeepsTheChildObject) {
  StartWithObject({J(Op::CHILD, 0), 20, 4, 4});
  for (int i = 1; i < 1000; ++i) job->CreateProcess(1, 0, nullptr, -1);
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, kErrNewChild);
  EXPECT_EQ(world.ObjectCount(), 2);
  EXPECT_NE(memo.Joined().find(" # of Object  : 2"), std::string::npos);
}

TEST_F(WorldLinkTest, ChildWithBadDataSizeMakesNoObject) {
  StartWithObject({J(Op::CHILD, 0), -5, 4, 4});
  EXPECT_FALSE(Slice());
  EXPECT_EQ(job->runErrorCode, kErrChildDataSize);
  EXPECT_EQ(world.ObjectCount(), 1);
}

TEST_F(WorldLinkTest, DelprcRemovesTheObject) {
  StartWithObject({I(Op::DELPRC)});
  EXPECT_FALSE(Slice());
  EXPECT_EQ(P().objectNumber, -1);
  EXPECT_EQ(world.ObjectCount(), 0);
  job->DeleteProcess(0);
  EXPECT_EQ(world.ObjectCount(), 0);
}

TEST_F(WorldLinkTest, ObjectOfAddressTakesTheHighestSlot) {
  StartWithObject({I(Op::THROW), J(Op::BRA, 0)});
  int32_t second = world.NewObject(4, 4);
  job->CreateProcess(10, 0, nullptr, second);
  job->CreateProcess(10, 0, nullptr, -1);
  P(0).registers[RQ] = 5;
  P(1).registers[RQ] = 5;
  EXPECT_EQ(job->ObjectOfAddress(5), world.GetObject(second));
  P(2).registers[RQ] = 5;  // the last match has no object
  EXPECT_EQ(job->ObjectOfAddress(5), nullptr);
}

TEST_F(WorldLinkTest, EndingTheJobEmptiesTheWorld) {
  StartWithObject({I(Op::THROW), J(Op::BRA, 0)});
  job->CreateProcess(10, 0, nullptr, world.NewObject(4, 4));
  EXPECT_EQ(world.ObjectCount(), 2);
  job.reset();
  EXPECT_EQ(world.ObjectCount(), 0);
}

}  // namespace
}  // namespace zelk
