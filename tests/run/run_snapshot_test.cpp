// The snapshot of a run: a small program's processes and messages after each of its steps,
// worked out by hand from the scheduler's rules, and the text form read back line by line.
#include "runtime/run/run_snapshot.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/platform/console_memo.h"
#include "runtime/run/run_control.h"
#include "tests/support/fake_host.h"

namespace zelk {
namespace {

constexpr uint32_t kStepMs = 20;

// The echo fixture run in steps of 20 ms on a clock that moves only between steps.
class EchoRun {
 public:
  EchoRun() : memo_(nullptr, PrintedLines::kDrop), text_(memo_), control_(Host(), "test") {
    program_ = PrepareProgram(ZELK_SOURCE_DIR "/tests/run/fixtures/echo.zl");
    EXPECT_TRUE(program_.ok()) << program_.diagnostics;
    EXPECT_TRUE(control_.StartJob(program_, 32).ok());
    control_.BeginRun();
  }
  void Step() {
    clock_.now += kStepMs;
    control_.RunStep();
  }
  RunControl& Control() { return control_; }

 private:
  cRuntimeHost Host() { return cRuntimeHost{&clock_, &text_}; }
  ManualClock clock_;
  ConsoleMemo memo_;
  cTextChannel text_;
  RunControl control_;
  PreparedProgram program_;
};

// The text form without the instruction counts (which follow from the compiler's code, not
// from the scheduler), and the lines of processes and messages alone.
std::string Shape(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (!line.starts_with("process") && !line.starts_with("message ")) continue;
    const size_t counted = line.find(" instructions ");
    if (counted != std::string::npos) line.erase(counted, line.find(" place ") - counted);
    const std::string directory = ZELK_SOURCE_DIR "/tests/run/fixtures/";
    if (const size_t at = line.find(directory); at != std::string::npos) line.erase(at, directory.size());
    out += line + "\n";
  }
  return out;
}

// Step by step, from the scheduler's rules and the code the compiler makes (a class's RUN takes
// a pending message with RECEIV, calls EVENT with it, then Waits; INIT, RUN and EVENT each end
// their turn when they return): main, born with the run, is passed over in step 1 and pauses
// 50 ms from step 2 while Echo is born and starts waiting in step 3. In step 4 main sends 5, 7
// and 3 (7 replaces 5, 3 is dropped) and waits; Echo wakes in the same step (waking takes a
// turn without an instruction), returns from its Wait in step 5, takes 7 and answers 8 in
// step 6; main wakes in step 7, takes 8 and stops the program in step 8: the kill ends main
// at once (its own copy stays pending), wakes Echo, which ends in step 9.
TEST(RunSnapshotTest, EchoProgramStepByStep) {
  const std::string kill = "value 2147483647";
  const std::string sent =
      "message 1 step 4 from 0 to 1 value 5 replaced by 2\n"
      "message 2 step 4 from 0 to 1 value 7 ";
  const std::string dropped = "message 3 step 4 from 0 to 1 value 3 dropped\n";
  const std::string answer = "message 4 step 6 from 1 to 0 value 8 ";
  const std::string main = "process 0 class main method INIT state ";
  const std::string echo = "process 1 class Echo method ";
  struct Expected {
    int step;
    int live;
    std::string shape;
  } cases[] = {
      {1, 1, main + "new rq 0 message 0 object - place echo.zl:12\n"},
      {2, 2,
       main + "pausing 30 rq 1 message 0 object - place echo.zl:15\n" +
           echo + "INIT state new rq 0 message 0 object - place echo.zl:4\n"},
      {3, 2,
       main + "pausing 10 rq 1 message 0 object - place echo.zl:15\n" +
           echo + "RUN state waiting rq 20 message 0 object - place echo.zl:5\n"},
      {4, 2,
       main + "waiting rq 1 message 0 object - place echo.zl:19\n" +
           echo + "RUN state ready rq 20 message 7 object - place echo.zl:5\n" + sent + "pending\n" + dropped},
      {5, 2,
       main + "waiting rq 1 message 0 object - place echo.zl:19\n" +
           echo + "RUN state ready rq 20 message 7 object - place echo.zl:5\n" + sent + "pending\n" + dropped},
      {6, 2,
       main + "waiting rq 1 message 8 object - place echo.zl:19\n" +
           echo + "EVENT state ready rq 20 message 0 object - place echo.zl:6\n" + sent + "delivered\n" + dropped +
           answer + "pending\n"},
      {7, 2,
       main + "ready rq 1 message 8 object - place echo.zl:19\n" +
           echo + "RUN state waiting rq 20 message 0 object - place echo.zl:5\n" + sent + "delivered\n" + dropped +
           answer + "pending\n"},
      {8, 1,
       echo + "RUN state ready rq 20 message 2147483647 object - place echo.zl:5\n" +
           "process 0 class main method INIT state ended rq 0 message 0 object - place echo.zl:21\n" + sent +
           "delivered\n" + dropped + answer + "delivered\n" + "message 5 step 8 from 0 to 0 " + kill + " pending\n" +
           "message 6 step 8 from 0 to 1 " + kill + " pending\n"},
      {9, 0,
       echo + "RUN state ended rq 0 message 0 object - place echo.zl:5\n" + sent + "delivered\n" + dropped + answer +
           "delivered\n" + "message 5 step 8 from 0 to 0 " + kill + " pending\n" + "message 6 step 8 from 0 to 1 " +
           kill + " delivered\n"},
  };
  EchoRun run;
  for (const Expected& e : cases) {
    run.Step();
    const RunSnapshot snapshot = run.Control().Snapshot();
    SCOPED_TRACE("after step " + std::to_string(e.step));
    EXPECT_EQ(snapshot.step, e.step);
    EXPECT_EQ(snapshot.timeMs, e.step * kStepMs);
    EXPECT_EQ(snapshot.processCount, e.live);
    EXPECT_EQ(Shape(FormatSnapshot(snapshot)), e.shape) << FormatSnapshot(snapshot);
  }
}

// Instructions of the last step: a process that only woke or waited ran none, one that worked
// ran some, and the counts start afresh each step. The header line of the text form.
TEST(RunSnapshotTest, InstructionsOfTheLastStepAndHeader) {
  EchoRun run;
  for (int i = 0; i < 4; ++i) run.Step();
  RunSnapshot s = run.Control().Snapshot();
  ASSERT_EQ(s.processes.size(), 2u);
  EXPECT_GT(s.processes[0].stepInstructions, 3);  // main's three sends and its Wait
  EXPECT_EQ(s.processes[1].stepInstructions, 0);  // Echo woke
  run.Step();
  run.Step();
  s = run.Control().Snapshot();
  EXPECT_EQ(s.processes[0].stepInstructions, 0);  // main waited
  EXPECT_GT(s.processes[1].stepInstructions, 5);  // Echo took 7 and answered
  const std::string text = FormatSnapshot(s);
  EXPECT_TRUE(text.starts_with("zelk-snapshot 1\nstep 6 time 120 processes 2 objects 0 polygons 0 messages 4\n"))
      << text;
}

TEST(RunSnapshotTest, NoRunGivesAnEmptySnapshot) {
  ManualClock clock;
  ConsoleMemo memo(nullptr, PrintedLines::kDrop);
  cTextChannel text(memo);
  RunControl control(cRuntimeHost{&clock, &text}, "test");
  const RunSnapshot s = control.Snapshot();
  EXPECT_EQ(s.step, 0);
  EXPECT_TRUE(s.processes.empty());
  EXPECT_TRUE(s.messages.empty());
}

}  // namespace
}  // namespace zelk
