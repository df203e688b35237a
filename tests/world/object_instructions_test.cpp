/*
 * Tests for the instruction groups that move, scale, build and query world objects, run on
 * processes of a real job over a real world. The fixture decodes a new word only when the process
 * has no timed instruction in progress, and then dispatches on the decoded group. Timed
 * instructions spread their amount over several calls according to the budget they are given. Each
 * test loads a program, creates processes, gives some of them objects, and checks registers,
 * object state, PC and the returned error code.
 */
#include "runtime/vm/object_instructions.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "common/word.h"
#include "runtime/vm/job.h"
#include "runtime/vm/process.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/space.h"
#include "tests/support/fake_host.h"

namespace zelk {
namespace {

// Runs single instructions of groups 10-13 on processes of a real job and world: the word at
// PC is fetched and decoded unless a timed instruction is still in progress.
class InstructionTest : public ::testing::Test {
 protected:
  InstructionTest() {
    host.clock = &clock;
    host.text = &text;
    // The job is created last, so the host it receives already carries the clock and the text
    // channel.
    job = std::make_unique<cJob>(host, &world, nullptr);
  }

  void Program(std::vector<int32_t> words) { ASSERT_TRUE(job->LoadProgramWords(words, "").ok()); }

  // Each call appends a process and returns the newest one, found at index ProcessCount()-1.
  // dataSize sets the length of its data memory, which the record-reading tests rely on.
  cProcess& Proc(int32_t pc = 0, int32_t dataSize = 100) {
    EXPECT_TRUE(job->CreateProcess(dataSize, pc, nullptr, -1));
    cProcess* p = job->ProcessAt(job->ProcessCount() - 1);
    return *p;
  }

  // Binds both the object number and the pointer to the process. Processes left without them get
  // the no-object error codes listed in ErrorCodes.
  THObj3D& Own(cProcess& p, int32_t vertices = 8, int32_t polygons = 8) {
    p.objectNumber = world.NewObject(vertices, polygons);
    p.object = world.GetObject(p.objectNumber);
    return *p.object;
  }

  int Exec(cProcess& p, int32_t& budget) {
    // Decoding happens only when remaining is 0, so a timed instruction resumes on the next call
    // with its stored fields instead of fetching a new word. Operand words after the opcode are
    // consumed by the executors.
    if (p.remaining == 0) {
      DecodedWord d = Decode(p.code.Word(p.PC++));
      p.group = d.group;
      p.type = d.type;
      p.Ra = d.ra;
      p.Rb = d.rb;
      p.imm16 = d.imm16;
      p.addr24 = d.addr24;
    }
    switch (p.group) {
      case 10: return ExecuteMoveGroup(p, budget);
      case 11: return ExecuteWholeObjectGroup(p, budget);
      case 12: return ExecuteObjectGroup(p);
      // Any group other than 10-12 goes to the position executor, which returns 13 for an unknown
      // type such as group 13 type 15.
      default: return ExecutePositionGroup(p);
    }
  }
  int Exec(cProcess& p) {
    // For instructions whose timing does not matter; the budget left over is discarded.
    int32_t budget = 100;
    return Exec(p, budget);
  }

  // Places every object (world positions and matrices) without drawing.
  void PlaceAll(THObj3D& eye) {
    world.SetEye(&eye);
    // Instructions that read world positions, such as the vertex search and the relative-position
    // instructions, are run after this frame.
    world.RunFrame(0);
  }

  StillClock clock;
  NullMemo memo;
  cTextChannel text{memo};
  cRuntimeHost host;
  TColourTable colours;
  TSpaceH3D world{colours};
  std::unique_ptr<cJob> job;
};

// The second argument is rb and the third is ra, so Op(0xa6, R2, R1) puts R2 in rb and R1 in ra.
int32_t Op(uint8_t opcode, uint8_t rb = 0, uint8_t ra = 0, uint16_t imm = 0) { return Encode(opcode, rb, ra, imm); }

TEST_F(InstructionTest, ForwardTakesIntegerSharesOfTheAmount) {
  // An amount of 100 over a duration of 1000 at a budget of 300 per call moves 30 each time. After
  // three calls 900 is spent, so the fourth call uses only 100 of its 300 and leaves 200.
  Program({Op(0xa0, 0, 0, 1000), 100});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  std::vector<int32_t> xs;
  int32_t budget = 0;
  for (int i = 0; i < 4; ++i) {
    budget = 300;
    ASSERT_EQ(Exec(p, budget), 0);
    xs.push_back(o.Axis.Position.x);
  }
  EXPECT_EQ(xs, (std::vector<int32_t>{30, 60, 90, 100}));
  EXPECT_EQ(budget, 200);
  EXPECT_EQ(p.remaining, 0);
  // PC is 2 because the amount word after the opcode was consumed.
  EXPECT_EQ(p.PC, 2);
}

TEST_F(InstructionTest, SmallAmountsMoveWhenTheShareDrops) {
  // With an amount of 10 over 1000 and a budget of 16, a single call's share is below one unit.
  // The position still never jumps by more than 1, reaches 10, and takes 63 calls, which is 1000 /
  // 16 rounded up.
  Program({Op(0xa0, 0, 0, 1000), 10});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  int32_t last = 0, steps = 0;
  do {
    int32_t budget = 16;
    ASSERT_EQ(Exec(p, budget), 0);
    EXPECT_LE(o.Axis.Position.x - last, 1);
    last = o.Axis.Position.x;
    ++steps;
  } while (p.remaining != 0);
  EXPECT_EQ(o.Axis.Position.x, 10);
  EXPECT_EQ(steps, 63);
}

TEST_F(InstructionTest, TurnsAndRegisterFormsOfGroup10) {
  // The rotation takes its duration from R1 (ra) and its angle from R2 (rb).
  Program({Op(0xa6, R2, R1), Op(0xa4, 0, 0, 0), 7});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  p.registers[R1] = 0;  // duration 0: applied at once, no budget used
  p.registers[R2] = 720;
  int32_t budget = 50;
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_EQ(budget, 50);
  EXPECT_EQ(o.Axis.GetAngles().head, 720);
  ASSERT_EQ(Exec(p, budget), 0);  // Up 7 in body axes
  // With no rotation applied to the body yet, up in body axes lands on -z.
  EXPECT_EQ(o.Axis.Position, (TIntVec3{0, 0, -7}));
}

TEST_F(InstructionTest, PendingMessageCutsTimedInstructionsShort) {
  Program({Op(0xa0, 0, 0, 1000), 100, Op(0xa0, 0, 0, 1000), 100});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  // A nonzero MES affects both a timed instruction that has not started and one that is in
  // progress.
  p.MES = 5;
  int32_t budget = 300;
  ASSERT_EQ(Exec(p, budget), 0);  // not started: the amount word is still skipped
  EXPECT_EQ(p.PC, 2);
  EXPECT_EQ(p.remaining, 0);
  EXPECT_EQ(budget, 300);
  p.MES = 0;
  // With MES cleared, the second forward starts and moves 300/1000 of 100, which is 30.
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_EQ(o.Axis.Position.x, 30);
  p.MES = 9;
  budget = 300;
  // The next call ends the instruction with remaining 0 and moves nothing further.
  ASSERT_EQ(Exec(p, budget), 0);  // in progress: ends with what was applied
  EXPECT_EQ(p.remaining, 0);
  EXPECT_EQ(o.Axis.Position.x, 30);
}

TEST_F(InstructionTest, MoveAllLeavesTheRestInTheRegisters) {
  // MOVALL reads the amount from RX. A budget of 250 out of 500 moves half of 100, which is 50,
  // and writes the unmoved 50 back to RX.
  Program({Op(0xb0, 0, 0, 500)});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  p.registers[RX] = 100;
  int32_t budget = 250;
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_EQ(p.registers[RX], 50);
  EXPECT_EQ(o.Axis.Position.x, 50);
  budget = 250;
  ASSERT_EQ(Exec(p, budget), 0);
  // On completion the last 50 is moved and the budget is used up exactly, while RX is not cleared.
  EXPECT_EQ(p.registers[RX], 50);
  EXPECT_EQ(o.Axis.Position.x, 100);
  EXPECT_EQ(p.remaining, 0);
  EXPECT_EQ(budget, 0);
}

TEST_F(InstructionTest, MoveToAttitudeTakesTheShorterArcAndLandsOnTheTarget) {
  // The target heading comes from RH and the distance from RX. Half the duration turns halfway and
  // moves half of 100.
  Program({Op(0xb1, 0, 0, 1000), Op(0xb1, 0, 0, 1000)});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  p.registers[RH] = 1440;
  p.registers[RX] = 100;
  int32_t budget = 500;
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_EQ(o.Axis.GetAngles().head, -720);  // the tie resolves to the negated target
  EXPECT_EQ(p.registers[RX], 50);
  budget = 500;
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_EQ(p.remaining, 0);
  // On completion the orientation equals the process's TargetOrientation, and RH reads 0.
  EXPECT_EQ(o.Axis.Orientation.w, p.TargetOrientation.w);
  EXPECT_EQ(o.Axis.Orientation.z, p.TargetOrientation.z);
  EXPECT_EQ(std::abs(o.Axis.GetAngles().head), 1440);
  EXPECT_EQ(p.registers[RH], 0);
  EXPECT_EQ(p.registers[RX], 50);

  o.Axis.SetAngles(0, 0, 0);
  p.registers[RH] = 2880;  // a whole turn: the target equals the start
  p.registers[RX] = 0;
  budget = 500;
  ASSERT_EQ(Exec(p, budget), 0);
  // Because start and target are equal, the heading stays at 0.
  EXPECT_EQ(o.Axis.GetAngles(), (TAngles{0, 0, 0}));
}

TEST_F(InstructionTest, ScaleOverTimeAndGetScale) {
  Program({Op(0xb2, 0, 0, 100), Op(0xde)});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  // The scale registers hold thousandths of a factor applied to the current scale. RX 2000 on a
  // start of 1.5 gives a target of 3.0, which RX reports as 3000. Half the budget lands on 2.25.
  world.SetScale(o, 1.5, 1, 1);
  p.registers[RX] = 2000;
  p.registers[RY] = 1000;
  p.registers[RZ] = 500;
  int32_t budget = 50;
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_EQ(p.registers[RX], 3000);
  EXPECT_DOUBLE_EQ(o.Scale.sx, 2.25);
  budget = 50;
  ASSERT_EQ(Exec(p, budget), 0);
  EXPECT_DOUBLE_EQ(o.Scale.sx, 3.0);
  // The z scale of 1 times 500/1000 gives 0.5.
  EXPECT_DOUBLE_EQ(o.Scale.sz, 0.5);
  // GETSCL (0xde) reads the scale back in thousandths and sets nothing else.
  ASSERT_EQ(Exec(p), 0);
  EXPECT_EQ(p.registers[RX], 3000);
  EXPECT_EQ(p.registers[RZ], 500);
  EXPECT_TRUE(o.Scaled);
}

TEST_F(InstructionTest, ErrorCodes) {
  // An unknown type returns its group number. A group-10 motion without an object returns 170
  // after consuming its amount word, while the group 11-13 object instructions return 221 after
  // the opcode only. PRCPOS without an object is not an error.
  struct Case {
    const char* what;
    std::vector<int32_t> words;
    bool withObject;
    int error;
    int32_t pcAfter;
  } cases[] = {
      {"group 10 type 9", {Op(0xa9)}, true, 10, 1},
      {"MOVF without object", {Op(0xa0, 0, 0, 10), 5}, false, 170, 2},
      {"ROTH without object", {Op(0xa6, 0, 0, 0), 5}, false, 170, 2},
      {"group 11 type 3", {Op(0xb3)}, true, 11, 1},
      {"group 11 type 7", {Op(0xb7)}, false, 11, 1},
      {"MOVALL without object", {Op(0xb0, 0, 0, 10)}, false, 221, 1},
      {"MOVALH without object", {Op(0xb1, 0, 0, 10)}, false, 221, 1},
      {"SCALE without object", {Op(0xb2, 0, 0, 10)}, false, 221, 1},
      {"SETGRV without object", {Op(0xb8, 0, 0, 10)}, false, 221, 1},
      {"GENOBJ twice", {Op(0xc0), 4, 4}, true, 222, 1},
      {"DEFPNT without object", {Op(0xc1), 1, 2, 3}, false, 221, 1},
      {"HOME without object", {Op(0xcf)}, false, 221, 1},
      {"GETPOS without object", {Op(0xd0)}, false, 221, 1},
      {"GETSCL without object", {Op(0xde)}, false, 221, 1},
      {"group 13 type 15", {Op(0xdf)}, false, 13, 1},
      {"PRCPOS without object", {Op(0xd2, 0, R1, 0)}, false, 0, 1},
  };
  for (const Case& c : cases) {
    // Every case reloads the program and runs on a new process that starts at PC 0.
    Program(c.words);
    cProcess& p = Proc();
    if (c.withObject) Own(p);
    EXPECT_EQ(Exec(p), c.error) << c.what;
    EXPECT_EQ(p.PC, c.pcAfter) << c.what;
  }
}

TEST_F(InstructionTest, ConstructionErrorsAndPrecedence) {
  // Two vertex slots, one polygon slot.
  Program({Op(0xc0), 2, 1, Op(0xc1), 1, 2, 3, Op(0xc5), Op(0xc1), 4, 5, 6,  //
           Op(0xc2, 0, R1, 3), 0, 1, 2,                                          //
           Op(0xc2, 0, R1, 3), 0, 1, -4,                                         //
           Op(0xc2, 0, R1, 2), 0, 1});
  cProcess& p = Proc();
  // GENOBJ reads its two size words and binds object 0 to the process.
  ASSERT_EQ(Exec(p), 0);
  ASSERT_NE(p.object, nullptr);
  EXPECT_EQ(p.objectNumber, 0);
  EXPECT_EQ(Exec(p), 0);
  EXPECT_EQ(Exec(p), 0);             // POINT fills the list
  EXPECT_EQ(Exec(p), 193);           // DEFPNT on a full list
  EXPECT_EQ(p.PC, 12);               // after its three words
  // The bad definition still consumes its count of words, so PC moves past all three numbers to
  // 16.
  EXPECT_EQ(Exec(p), 194);           // vertex number 2 equals the count
  EXPECT_EQ(p.PC, 16);
  EXPECT_EQ(Exec(p), 0);             // negative numbers pass and are stored (parent corners)
  EXPECT_EQ(p.object->Polygons.Count(), 1);
  EXPECT_EQ(p.object->Polygons.GetPolygon(0).Indices[2], -4);
  // The polygon list has one slot, and it was filled by the previous definition.
  EXPECT_EQ(Exec(p), 192);           // the polygon list is full
  Program({Op(0xc2, 0, R1, 3), 0, 1, 9});
  // Reloading the program and resetting PC reruns a definition on the same process and object.
  p.PC = 0;
  EXPECT_EQ(Exec(p), 192);  // a full list takes precedence over the bad number
}

TEST_F(InstructionTest, NewObjectOnAFullTableLeavesNoObject) {
  // Once the table is full, GENOBJ returns no error, but the process stays without an object. Its
  // two size words are still skipped, so PC ends at 3.
  for (int i = 0; i < TSpaceH3D::kCapacity; ++i) world.NewObject(1, 1);
  Program({Op(0xc0), 4, 4});
  cProcess& p = Proc();
  EXPECT_EQ(Exec(p), 0);
  EXPECT_EQ(p.object, nullptr);
  EXPECT_EQ(p.objectNumber, -1);
  EXPECT_EQ(p.PC, 3);
}

TEST_F(InstructionTest, PlaneRecordsInDataMemory) {
  Program({Op(0xca, 0, R1), Op(0xca, 0, R1), Op(0xca, 0, R1), Op(0xca, 0, R1)});
  cProcess& p = Proc(0, 10);
  THObj3D& o = Own(p);
  for (int i = 0; i < 4; ++i) o.Polygons.Vertices.AddVertex({i, i * i, 1});
  int32_t* d = p.dataMemory.get();
  // The record at R1 is a colour, a count, and then that many vertex numbers: colour 5 and the
  // triangle 0, 1, 2.
  d[0] = 5;
  d[1] = 3;
  d[2] = 0;
  d[3] = 1;
  d[4] = 2;
  p.registers[R1] = 0;
  EXPECT_EQ(Exec(p), 0);
  ASSERT_EQ(o.Polygons.Count(), 1);
  EXPECT_EQ(o.Polygons.GetPolygon(0).Colour, 5);
  p.registers[R1] = 8;  // count at 9, numbers would run past the end: nothing happens
  d[9] = 3;
  EXPECT_EQ(Exec(p), 0);
  // A negative address is ignored in the same way.
  p.registers[R1] = -3;
  EXPECT_EQ(Exec(p), 0);
  EXPECT_EQ(o.Polygons.Count(), 1);
  d[4] = 4;  // vertex number 4 is not below the count 4
  p.registers[R1] = 0;
  EXPECT_EQ(Exec(p), 202);
}

TEST_F(InstructionTest, SetAndGetPlaneOfAnotherProcess) {
  // 0xdb writes a polygon of the process whose RQ equals this process's RP, and 0xdc reads one
  // back. RH selects the polygon and R1 is the record address.
  Program({Op(0xdb, 0, R1), Op(0xdc, 0, R1), Op(0xdb, 0, R1), Op(0xdc, 0, R1)});
  cProcess& owner = Proc();
  owner.registers[RQ] = 44;
  THObj3D& o = Own(owner);
  for (int i = 0; i < 5; ++i) o.Polygons.Vertices.AddVertex({i, 2 * i, 3 * i});
  int32_t tri[] = {0, 1, 2};
  o.Polygons.AddPolygon(3, 7, tri);

  cProcess& p = Proc(0, 12);
  int32_t* d = p.dataMemory.get();
  p.registers[RP] = 44;
  p.registers[RH] = 0;
  p.registers[R1] = 0;
  d[0] = 9;  // colour
  d[1] = 1;  // a short record: one number
  d[2] = 4;
  EXPECT_EQ(Exec(p), 0);
  // The short record replaces only the first index, so {0, 1, 2} becomes {4, 1, 2}.
  EXPECT_EQ(o.Polygons.GetPolygon(0).Indices, (std::vector<int32_t>{4, 1, 2}));
  p.registers[R1] = 6;
  EXPECT_EQ(Exec(p), 0);
  // The read-back writes the colour, the count 3 and the three indices, five words in all.
  EXPECT_EQ((std::vector<int32_t>(d + 6, d + 11)), (std::vector<int32_t>{9, 3, 4, 1, 2}));
  p.registers[R1] = 11;  // record of 5 words from 11: outside data memory, nothing written
  EXPECT_EQ(Exec(p), 0);
  d[11] = -1;
  EXPECT_EQ(Exec(p), 0);
  // The write at 11 is ignored, so the -1 placed there survives.
  EXPECT_EQ(d[11], -1);
}

TEST_F(InstructionTest, VertexAccessThroughAnotherProcess) {
  // The target is again the process whose RQ matches RP, and RH selects the vertex.
  Program({Op(0xd9), Op(0xda), Op(0xda), Op(0xd8)});
  cProcess& owner = Proc();
  owner.registers[RQ] = 12;
  THObj3D& o = Own(owner);
  o.Polygons.Vertices.AddVertex({0, 0, 0});
  o.Polygons.Vertices.AddVertex({10, 0, 0});
  o.Axis.SetPosition({1000, 0, 0});
  PlaceAll(o);

  cProcess& p = Proc();
  p.registers[RP] = 12;
  p.registers[RH] = 1;
  p.registers[RX] = 20;
  EXPECT_EQ(Exec(p), 0);  // SETVTX
  EXPECT_EQ(p.registers[RB], 0);
  // SETVTX stores RX, RY and RZ as the local vertex and reports success as 0 in RB.
  EXPECT_EQ(o.Polygons.Vertices.GetVertex(1), (TIntVec3{20, 0, 0}));
  p.registers[RX] = 99;
  EXPECT_EQ(Exec(p), 0);  // GETVTX
  EXPECT_EQ(p.registers[RX], 20);
  p.registers[RH] = 5;
  EXPECT_EQ(Exec(p), 0);  // GETVTX of a vertex that does not exist
  EXPECT_EQ(p.registers[RX], 0);
  p.registers[RX] = 1018;
  p.registers[RY] = 0;
  p.registers[RZ] = 0;
  // The vertex at local x 20 lies at world x 1020. A probe at 1018 finds vertex 1, and RB reads 2,
  // which equals the gap between them.
  EXPECT_EQ(Exec(p), 0);  // FINDVX
  EXPECT_EQ(p.registers[RH], 1);
  EXPECT_EQ(p.registers[RB], 2);
}

TEST_F(InstructionTest, WhereDistanceAndRelativePositions) {
  Program({Op(0xd2, 0, R1), Op(0xd3, 0, 0, 7), Op(0xd5, 0, 0, 8), Op(0xd5, 0, 0, 9), Op(0xd5, 0, 0, 10),
           Op(0xd6, 0, 0, 11), Op(0xd7)});
  cProcess& me = Proc();
  me.registers[RQ] = 7;
  THObj3D& mine = Own(me);
  struct Other {
    int32_t rq;
    TIntVec3 at;
  } others[] = {{8, {100, 0, 0}}, {9, {0, 100, 0}}, {10, {0, 0, -100}}, {7, {300, 400, 0}}, {11, {0, 0, 0}}};
  for (const Other& other : others) {
    cProcess& q = Proc();
    q.registers[RQ] = other.rq;
    Own(q).Axis.SetPosition(other.at);
  }
  PlaceAll(mine);

  me.registers[R1] = 5;
  EXPECT_EQ(Exec(me), 0);  // PRCPOS: V is register R1 = 5, which no process carries
  EXPECT_EQ(me.registers[R1], 0);
  EXPECT_EQ(Exec(me), 0);  // DISTNC: the caller itself counts
  EXPECT_EQ(me.registers[RX], 0);
  EXPECT_EQ(me.registers[RY], 0);
  EXPECT_EQ(me.registers[RZ], 2);
  struct Expect {
    int32_t rh, rp;
  } expected[] = {{0, 0}, {720, 0}, {0, 720}};
  for (const Expect& e : expected) {
    // The three relative queries target +x, +y and -z in turn. Only the last two change the
    // heading or the pitch.
    EXPECT_EQ(Exec(me), 0);
    EXPECT_EQ(me.registers[RH], e.rh);
    EXPECT_EQ(me.registers[RP], e.rp);
    EXPECT_EQ(me.registers[RB], 0);
  }
  EXPECT_EQ(Exec(me), 0);  // LOOK at an object standing at the same point
  EXPECT_EQ(me.registers[RH], 0);
  EXPECT_EQ(me.registers[RP], 0);
  mine.Axis.SetAngles(720, 0, 0);
  me.registers[RX] = 0;
  me.registers[RY] = 50;
  me.registers[RZ] = 0;
  // With the heading turned by 720, the point at y 50 comes out as x 50 with zero relative
  // heading.
  EXPECT_EQ(Exec(me), 0);  // RELAT2: a point to the world's right is straight ahead now
  EXPECT_EQ(me.registers[RX], 50);
  EXPECT_EQ(me.registers[RH], 0);
}

TEST_F(InstructionTest, RelativeToAMissingProcessSignalsInRB) {
  Program({Op(0xd5, 0, 0, 99), Op(0xd6, 0, 0, 99), Op(0xd8), Op(0xd2, 0, 0, 99)});
  cProcess& me = Proc();
  Own(me);
  me.registers[RX] = 3;
  // The first three instructions target tag 99, which no process carries. The relative query sets
  // RB to 1 and leaves RX untouched.
  EXPECT_EQ(Exec(me), 0);
  EXPECT_EQ(me.registers[RB], 1);
  EXPECT_EQ(me.registers[RX], 3);
  me.registers[RB] = 0;
  EXPECT_EQ(Exec(me), 0);
  EXPECT_EQ(me.registers[RB], 1);
  me.registers[RP] = 99;
  EXPECT_EQ(Exec(me), 0);
  // The vertex search (0xd8) signals a missing process with -1 instead.
  EXPECT_EQ(me.registers[RB], -1);
}

TEST_F(InstructionTest, MotionStateRegisters) {
  Program({Op(0xbc), Op(0xbd), Op(0xb8, 0, 0, 300), Op(0xb9, 0, R2), Op(0xba), Op(0xbb), Op(0xd1), Op(0xd0)});
  cProcess& p = Proc();
  THObj3D& o = Own(p);
  p.registers[RX] = 1000;
  p.registers[RH] = 90;
  EXPECT_EQ(Exec(p), 0);  // SETVEL
  EXPECT_EQ(o.Velocity, (TIntVec3{1000, 0, 0}));
  EXPECT_EQ(o.AngularVelocity, (TIntVec3{90, 0, 0}));
  p.registers[RX] = p.registers[RH] = 0;
  EXPECT_EQ(Exec(p), 0);  // GETVEL
  EXPECT_EQ(p.registers[RX], 1000);
  EXPECT_EQ(p.registers[RH], 90);
  EXPECT_EQ(Exec(p), 0);
  EXPECT_EQ(Exec(p), 0);
  EXPECT_EQ(p.registers[R2], 300);
  p.registers[RY] = 4;
  EXPECT_EQ(Exec(p), 0);
  // RX still holds 1000 from GETVEL, so the acceleration becomes {1000, 4, 0}.
  EXPECT_EQ(o.Acceleration, (TIntVec3{1000, 4, 0}));
  EXPECT_EQ(Exec(p), 0);
  p.registers[RX] = 10;
  p.registers[RH] = 100;
  p.registers[RP] = 50;
  p.registers[RB] = 20;
  EXPECT_EQ(Exec(p), 0);  // SETPOS
  p.registers[RH] = 0;
  EXPECT_EQ(Exec(p), 0);  // GETPOS
  EXPECT_EQ(p.registers[RX], 10);
  EXPECT_EQ(p.registers[RH], 100);
  EXPECT_EQ(p.registers[RB], 20);
}

TEST_F(InstructionTest, DeleteObjectClearsTheEye) {
  Program({Op(0xc4), Op(0xc3), Op(0xc9, 0, R1)});
  cProcess& p = Proc();
  Own(p);
  // 0xc4 makes the object the world's eye, and 0xc3 deletes it. The deletion clears the eye,
  // unbinds the process and empties the world.
  EXPECT_EQ(Exec(p), 0);
  EXPECT_NE(world.Eye(), nullptr);
  EXPECT_EQ(Exec(p), 0);
  EXPECT_EQ(world.Eye(), nullptr);
  EXPECT_EQ(p.object, nullptr);
  EXPECT_EQ(p.objectNumber, -1);
  EXPECT_EQ(world.ObjectCount(), 0);
  // With no object left, 0xc9 returns 221.
  EXPECT_EQ(Exec(p), 221);
}

}  // namespace
}  // namespace zelk
