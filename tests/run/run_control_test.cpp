// The run control that both hosts drive: a run's life from StartJob to FreeRun, the step
// timing the desktop app's timer follows, pausing, the run guard, and program preparation.
#include "runtime/run/run_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/display/screen.h"
#include "runtime/platform/console_memo.h"
#include "runtime/platform/headless_window.h"
#include "tests/support/fake_host.h"

namespace zelk {
namespace {

int32_t W(Op op, uint8_t ra = 0, uint8_t rb = 0, uint16_t imm = 0) {
  return Encode(static_cast<uint8_t>(op), rb, ra, imm);
}
int32_t Branch(Op op, int32_t target) { return EncodeAddress(static_cast<uint8_t>(op), target); }

PreparedProgram Words(std::vector<int32_t> words) {
  PreparedProgram p;
  p.status = PreparedProgram::Status::kReady;
  p.kind = PreparedProgram::Kind::kWords;
  p.words = std::move(words);
  return p;
}

// Graphic mode, then THROW for ever.
PreparedProgram GraphicForever() { return Words({W(Op::GRAPHM), W(Op::THROW), Branch(Op::BRA, 1)}); }

class StopAfter : public IRunGuard {
 public:
  bool StopRequested() override { return ++asked >= stopAt; }
  int asked = 0;
  int stopAt = 1;
};

class RunControlTest : public ::testing::Test {
 protected:
  RunControlTest() : memo(nullptr), text(memo), window(FrameCapture{}) {
    host.clock = &clock;
    host.text = &text;
    host.window = &window;
    host.guard = &guard;
  }
  std::string Text() {
    memo.FlushPending();
    return memo.Content();
  }

  ManualClock clock;
  ConsoleMemo memo;
  cTextChannel text;
  HeadlessWindow window;
  StopAfter guard;
  cRuntimeHost host;
};

TEST_F(RunControlTest, ARunFromStartToFinish) {
  RunControl control(host, "banner");
  EXPECT_TRUE(control.RunStep());  // no run: over
  EXPECT_EQ(control.MsUntilNextStep(), -1);
  ASSERT_TRUE(control.StartJob(Words({W(Op::OUTCHR, 0, 0, 'x'), W(Op::DELPRC)}), 16).ok());
  EXPECT_TRUE(control.HasRun());
  EXPECT_FALSE(control.Running());
  EXPECT_EQ(control.Screen()->BitsPerPixel(), 16);
  EXPECT_FALSE(control.RunStep());  // loaded, not running yet
  control.BeginRun();
  EXPECT_TRUE(control.Running());
  EXPECT_EQ(control.MsUntilNextStep(), 1);  // text mode: the next millisecond, for the newborn
  EXPECT_FALSE(control.RunStep());          // the first step passes the new process over
  clock.now += 10;
  EXPECT_TRUE(control.RunStep());
  EXPECT_EQ(control.Outcome(), RunOutcome::kFinished);
  EXPECT_FALSE(control.Running());
  EXPECT_EQ(Text(), "banner\nx\n[ finished ]\n");
  control.FreeRun();
  EXPECT_FALSE(control.HasRun());
  EXPECT_EQ(control.Outcome(), RunOutcome::kFinished);
}

TEST_F(RunControlTest, RunTimeErrorIsTheOutcomeAfterFreeRun) {
  RunControl control(host, "b");
  ASSERT_TRUE(control.StartJob(Words({W(Op::RECEIV, 0)}), 32).ok());  // no register: error 240
  control.BeginRun();
  for (int step = 0; step < 10 && !control.RunStep(); ++step) clock.now += 10;
  control.FreeRun();
  EXPECT_EQ(control.Outcome(), RunOutcome::kRunError);
  EXPECT_EQ(control.RunErrorCode(), 240);
}

TEST_F(RunControlTest, FailedLoadLeavesNoRun) {
  RunControl control(host, "b");
  PreparedProgram missing;  // kNotFound
  EXPECT_EQ(control.StartJob(missing, 32).status, LoadStatus::NotFound);
  EXPECT_FALSE(control.HasRun());
  EXPECT_EQ(control.StartJob(Words({}), 32).status, LoadStatus::Empty);
  EXPECT_FALSE(control.HasRun());
  ASSERT_TRUE(control.StartJob(GraphicForever(), 24).ok());  // no such depth: 32 bits
  EXPECT_EQ(control.Screen()->BitsPerPixel(), 32);
}

TEST_F(RunControlTest, ThrottleSetsWhenTheNextGraphicStepIsDue) {
  RunControl control(host, "b");
  ASSERT_TRUE(control.StartJob(GraphicForever(), 8).ok());
  control.BeginRun();
  control.RunStep();
  clock.now += 10;
  control.RunStep();  // GRAPHM has run
  ASSERT_TRUE(control.GraphicMode());
  EXPECT_TRUE(window.Visible());
  EXPECT_EQ(control.MsUntilNextStep(), 20);
  clock.now += 7;
  EXPECT_EQ(control.MsUntilNextStep(), 13);
  clock.now += 30;
  EXPECT_EQ(control.MsUntilNextStep(), 0);
  control.SetThrottleSetting(false);  // Full Speed
  clock.now -= 30;
  EXPECT_EQ(control.MsUntilNextStep(), 0);
  control.ToggleRunning();  // paused: no step is due
  EXPECT_EQ(control.MsUntilNextStep(), -1);
  const int64_t steps = control.StepCount();
  EXPECT_FALSE(control.RunStep());
  EXPECT_EQ(control.StepCount(), steps);
  // A new START hides the window and starts over with the setting kept.
  ASSERT_TRUE(control.StartJob(GraphicForever(), 32).ok());
  EXPECT_FALSE(window.Visible());
  EXPECT_FALSE(control.ThrottleSetting());
}

// The wake time of a text-mode run, worked out from the processes' states set by hand: what
// each process waits for, and the clock since the last step.
TEST_F(RunControlTest, NextStepIsDueWhenAProcessCanRunAgain) {
  struct Proc {
    bool newborn = false;
    bool waiting = false;
    int32_t remaining = 0;
    int32_t message = 0;
  };
  struct Case {
    const char* name;
    std::vector<Proc> procs;
    uint32_t sinceLastStep;
    int32_t expected;
  };
  const Proc ready{}, newborn{.newborn = true}, waits{.waiting = true};
  const Case cases[] = {
      {"a process that can run: the next millisecond", {ready}, 0, 1},
      {"... which has passed", {ready}, 3, 0},
      {"a newborn process", {newborn, waits}, 0, 1},
      {"a Pause of 500 ms left: the step after it", {Proc{.remaining = 500}}, 0, 501},
      {"the shortest of two, beside a waiting one", {Proc{.remaining = 500}, waits, Proc{.remaining = 40}}, 0, 41},
      {"the clock has moved on", {Proc{.remaining = 500}, Proc{.remaining = 40}}, 30, 11},
      {"the time has passed", {Proc{.remaining = 40}}, 90, 0},
      {"a message for a waiting process", {Proc{.waiting = true, .message = 5}, Proc{.remaining = 900}}, 0, 1},
      {"a message cuts a Pause short", {Proc{.remaining = 900, .message = 5}}, 0, 1},
      {"every process waits: none will come", {waits, waits}, 0, RunControl::kNoStepDue},
      {"a pause of 2^31 - 1 ms still ends", {Proc{.remaining = INT32_MAX}}, 0, INT32_MAX - 1},
  };
  for (const Case& c : cases) {
    RunControl control(host, "b");
    ASSERT_TRUE(control.StartJob(Words({W(Op::THROW), Branch(Op::BRA, 0)}), 32).ok());
    cJob& job = *control.Job();
    for (size_t i = 1; i < c.procs.size(); ++i) job.CreateProcess(10, 0, nullptr, -1);
    control.BeginRun();
    for (size_t i = 0; i < c.procs.size(); ++i) {
      cProcess& p = *job.ProcessAt(static_cast<int32_t>(i));
      p.newborn = c.procs[i].newborn;
      p.waiting = c.procs[i].waiting;
      p.remaining = c.procs[i].remaining;
      p.MES = c.procs[i].message;
    }
    clock.now = job.lastTick + c.sinceLastStep;
    EXPECT_EQ(control.MsUntilNextStep(), c.expected) << c.name;
    // In graphic mode frames are due whatever the processes do: at the throttle, or at once.
    job.graphicMode = true;
    EXPECT_EQ(control.MsUntilNextStep(), std::max(0, 20 - static_cast<int32_t>(c.sinceLastStep))) << c.name;
    control.SetThrottleSetting(false);
    EXPECT_EQ(control.MsUntilNextStep(), 0) << c.name;
  }
}

// A host that sleeps until the next step is due: a program pausing 1000 ms three times takes
// one step per Pause, and each step's time is what the Pause needed.
TEST_F(RunControlTest, SleepingHostTakesOneStepPerPause) {
  RunControl control(host, "b");
  ASSERT_TRUE(control.StartJob(Words({W(Op::NOOP, 0, 0, 1000), W(Op::NOOP, 0, 0, 1000), W(Op::NOOP, 0, 0, 1000),
                                      W(Op::OUTCHR, 0, 0, 'x'), W(Op::DELPRC)}),
                               32)
                  .ok());
  control.BeginRun();
  std::vector<int32_t> waits;
  bool done = false;
  while (!done && waits.size() < 100) {
    const int32_t ms = control.MsUntilNextStep();
    ASSERT_GE(ms, 0);
    waits.push_back(ms);
    clock.now += static_cast<uint32_t>(ms);
    done = control.RunStep();
  }
  // Newborn, first instruction, then each Pause ends one millisecond into the next step's time.
  EXPECT_EQ(waits, (std::vector<int32_t>{1, 1, 1000, 1000, 1000}));
  EXPECT_EQ(Text(), "b\nx\n[ finished ]\n");
}

TEST_F(RunControlTest, KeysAndMouseReachTheJobOnlyWithARun) {
  RunControl control(host, "b");
  control.SetKey(65);
  control.SetMouse(1, 2, kMouseLeft);
  ASSERT_TRUE(control.StartJob(GraphicForever(), 32).ok());
  EXPECT_EQ(control.Job()->lastKey, 0);
  control.SetKey(65);
  control.SetMouse(1, 2, kMouseLeft);
  EXPECT_EQ(control.Job()->lastKey, 65);
  EXPECT_EQ(control.Job()->mouseState, kMouseLeft);
}

TEST_F(RunControlTest, RunGuardStopsAStepThatNeverEnds) {
  guard.stopAt = 3;
  RunControl control(host, "b");
  // A second process is created first so the stop shows that no later slice starts either.
  ASSERT_TRUE(control.StartJob(Words({Branch(Op::BRA, 0)}), 32).ok());
  control.BeginRun();
  EXPECT_FALSE(control.RunStep());
  clock.now += 10;
  EXPECT_FALSE(control.RunStep());  // cut short when the guard says so
  EXPECT_EQ(guard.asked, 3);
  EXPECT_EQ(control.Outcome(), RunOutcome::kStopped);
  EXPECT_TRUE(control.StopRequested());
  EXPECT_FALSE(control.Running());
  EXPECT_EQ(control.MsUntilNextStep(), RunControl::kNoStepDue);
  // The process that held the turn is named, and kept after the run is freed.
  EXPECT_EQ(control.StoppedProcess(), "the process in slot 0 had not given up its turn; it was at code address 0");
  control.FreeRun();
  EXPECT_EQ(control.StoppedProcess(), "the process in slot 0 had not given up its turn; it was at code address 0");
}

TEST_F(RunControlTest, StoppedProcessIsNamedWithItsSourceLine) {
  guard.stopAt = 2;
  // Slot 0 yields for ever; the process it creates in slot 1 jumps to itself at word 4.
  PreparedProgram program =
      Words({W(Op::GENPRC, 0, 0, 4), 10, W(Op::THROW), Branch(Op::BRA, 2), Branch(Op::BRA, 4)});
  auto map = std::make_shared<SourceMap>(SourceMap::Keys::CodeAddresses);
  map->Add(0, {"loop.zl", 3, "main", "INIT"});
  map->Add(4, {"loop.zl", 9, "Spinner", "RUN"});
  program.sourceMap = map;
  RunControl control(host, "b");
  ASSERT_TRUE(control.StartJob(program, 32).ok());
  control.BeginRun();
  for (int step = 0; step < 10 && control.Running(); ++step) {
    clock.now += 1;
    control.RunStep();
  }
  EXPECT_EQ(control.Outcome(), RunOutcome::kStopped);
  EXPECT_EQ(control.StoppedProcess(), "the process in slot 1 had not given up its turn; it was at loop.zl:9 in Spinner.RUN");
  // A new run forgets it.
  ASSERT_TRUE(control.StartJob(program, 32).ok());
  EXPECT_EQ(control.StoppedProcess(), "");
}

TEST(ProgramPreparation, FilesByTheirExtension) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / ("prep-" + std::to_string(getpid()));
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  PreparedProgram missing = PrepareProgram((dir / "none.zl").string());
  EXPECT_EQ(missing.status, PreparedProgram::Status::kNotFound);

  PreparedProgram zkx = PrepareProgram(write("p.zkx", "2F000000\n"));
  EXPECT_TRUE(zkx.ok());
  EXPECT_EQ(zkx.kind, PreparedProgram::Kind::kZkxFile);

  PreparedProgram zl = PrepareProgram(write("p.zl", "class main { int INIT() { } int RUN() { } int EVENT() { } }\n"));
  ASSERT_TRUE(zl.ok()) << zl.diagnostics;
  EXPECT_EQ(zl.kind, PreparedProgram::Kind::kWords);
  EXPECT_FALSE(zl.words.empty());

  PreparedProgram broken = PrepareProgram(write("b.zl", "class main {\n  int INIT() { Number(1 +); }\n}\n"));
  EXPECT_EQ(broken.status, PreparedProgram::Status::kCompileFailed);
  EXPECT_NE(broken.diagnostics.find(" File: "), std::string::npos) << broken.diagnostics;

  PreparedProgram badAsm = PrepareProgram(write("b.zka", "NOSUCH R1\n"));
  EXPECT_EQ(badAsm.status, PreparedProgram::Status::kCompileFailed);
  EXPECT_TRUE(badAsm.diagnostics.ends_with("\n"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zelk
