// The main window's run states: what each user action and each end of a step does in every
// state, what START shows then, and the rules the table must keep (nothing frees a run while
// its step is on the stack; every step gets out of the in-step states; QUIT always ends the app).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/shell/run_state.h"

namespace zelk {
namespace {

using enum RunState;
using enum RunEvent;
using enum RunEffect;

// START's caption, "+" when it is enabled, "-" when not (as the window tests write it).
std::string Start(RunState state) {
  const RunStateFacts& f = FactsOf(state);
  return std::string(f.startCaption) + (f.startEnabled ? "+" : "-");
}

TEST(RunStateTest, EachActionInEachState) {
  struct Case {
    RunState from;
    RunEvent event;
    RunState to;
    const char* start;  // START after it
    RunEffect effect;
  };
  const Case cases[] = {
      // Start-up: with a file or without one.
      {kNoFile, kFileChosen, kReady, "START+", kTakeFile},
      {kNoFile, kStartPressed, kNoFile, "START-", kNone},
      // START: always a fresh run, whose outcome decides the state.
      {kReady, kStartPressed, kStarting, "START-", kStartRun},
      {kStarting, kRunBegun, kRunning, "PAUSE+", kNone},
      {kStarting, kProgramRejected, kReady, "START+", kNone},
      {kStarting, kNoProgram, kFinished, "START-", kNone},
      {kPaused, kStartPressed, kStarting, "START-", kStartRun},
      // PAUSE, NEW, the end of a run.
      {kRunning, kStartPressed, kPaused, "START+", kPauseRun},
      {kRunning, kFileChosen, kReady, "START+", kTakeFile},
      {kPaused, kFileChosen, kReady, "START+", kTakeFile},
      {kFinished, kStartPressed, kFinished, "START-", kNone},
      {kFinished, kFileChosen, kReady, "START+", kTakeFile},
      {kRunning, kStepBegins, kInStep, "PAUSE+", kNone},
      {kInStep, kStepReturned, kRunning, "PAUSE+", kNone},
      {kInStep, kRunEnded, kFinished, "START-", kFreeRun},
      // A step that runs long: PAUSE and NEW act at once and end it, START and QUIT wait for it.
      {kInStep, kStartPressed, kPausedInStep, "START+", kPauseRun},
      {kPausedInStep, kStepReturned, kPaused, "START+", kNone},
      {kInStep, kFileChosen, kReadyInStep, "START+", kTakeFile},
      {kReadyInStep, kStepReturned, kReady, "START+", kNone},
      {kReadyInStep, kRunEnded, kReady, "START+", kFreeRun},
      {kPausedInStep, kStartPressed, kStartAfterStep, "START+", kNone},
      {kReadyInStep, kStartPressed, kStartAfterStep, "START+", kNone},
      {kStartAfterStep, kStartPressed, kStartAfterStep, "START+", kNone},
      {kStartAfterStep, kStepReturned, kStarting, "START-", kStartRun},
      {kStartAfterStep, kFileChosen, kReadyInStep, "START+", kTakeFile},
      {kInStep, kQuitPressed, kQuitAfterStep, "START-", kDeferClose},
      {kStartAfterStep, kQuitPressed, kQuitAfterStep, "START-", kDeferClose},
      {kQuitAfterStep, kQuitPressed, kQuitAfterStep, "START-", kDeferClose},
      {kQuitAfterStep, kStartPressed, kQuitAfterStep, "START-", kNone},
      {kQuitAfterStep, kStepReturned, kClosed, "START-", kClose},
      {kQuitAfterStep, kRunEnded, kClosed, "START-", kClose},
      // Outside a step QUIT closes at once; a closed window ignores everything.
      {kRunning, kQuitPressed, kClosed, "START-", kClose},
      {kPaused, kQuitPressed, kClosed, "START-", kClose},
      {kClosed, kQuitPressed, kClosed, "START-", kNone},
      {kClosed, kFileChosen, kClosed, "START-", kNone},
  };
  for (const Case& c : cases) {
    const RunTransition t = NextRunState(c.from, c.event);
    SCOPED_TRACE(std::string(FactsOf(c.from).name) + ", event " + std::to_string(static_cast<int>(c.event)));
    EXPECT_EQ(FactsOf(t.to).name, std::string(FactsOf(c.to).name));
    EXPECT_EQ(Start(t.to), c.start);
    EXPECT_EQ(t.effect, c.effect);
  }
}

// The states' captions and the started flag as the original window shows them.
TEST(RunStateTest, StatesShowWhatTheMainWindowShows) {
  const std::pair<RunState, const char*> cases[] = {
      {kNoFile, "START- not started"},  {kReady, "START+ not started"},  {kRunning, "PAUSE+ started"},
      {kPaused, "START+ not started"},  {kFinished, "START- started"},
  };
  for (const auto& [state, shown] : cases) {
    EXPECT_EQ(Start(state) + (FactsOf(state).started ? " started" : " not started"), shown) << FactsOf(state).name;
  }
}

constexpr RunEvent kAllEvents[] = {kStartPressed, kFileChosen,  kQuitPressed,  kRunBegun, kProgramRejected,
                                   kNoProgram,    kStepBegins,  kStepReturned, kRunEnded};

// A state is in a step when the step's return leads out of it.
bool InStep(RunState state) {
  return NextRunState(state, kStepReturned).to != state || NextRunState(state, kStepReturned).effect != kNone;
}

TEST(RunStateTest, TheTableKeepsItsRules) {
  std::set<std::pair<RunState, RunEvent>> rows;
  for (const RunTransition& row : RunTransitions()) {
    EXPECT_TRUE(rows.insert({row.from, row.event}).second) << "two rows for " << FactsOf(row.from).name;
  }
  for (const RunStateFacts& facts : RunStates()) {
    const RunState state = facts.state;
    SCOPED_TRACE(facts.name);
    EXPECT_EQ(&FactsOf(state), &facts);
    const bool inStep = InStep(state);
    // Only a running run is stepped, and only its timer begins a step.
    EXPECT_EQ(facts.stepped, state == kRunning);
    EXPECT_EQ(NextRunState(state, kStepBegins).to != state, state == kRunning);
    // The guard ends every step but one that nobody asked to end.
    EXPECT_EQ(facts.endsStep, inStep && state != kInStep);
    if (inStep) {
      // Both ends of a step lead out of the step; nothing else frees the run while it runs.
      EXPECT_FALSE(InStep(NextRunState(state, kStepReturned).to));
      EXPECT_FALSE(InStep(NextRunState(state, kRunEnded).to));
      for (RunEvent event : kAllEvents) {
        if (event == kStepReturned || event == kRunEnded) continue;
        const RunTransition t = NextRunState(state, event);
        EXPECT_TRUE(InStep(t.to)) << static_cast<int>(event);
        EXPECT_NE(t.effect, kStartRun);
        EXPECT_NE(t.effect, kFreeRun);
        EXPECT_NE(t.effect, kClose);
      }
      // QUIT waits for the step, and the app then closes.
      EXPECT_EQ(NextRunState(state, kQuitPressed).effect, kDeferClose);
      EXPECT_EQ(NextRunState(NextRunState(state, kQuitPressed).to, kStepReturned).to, kClosed);
    } else if (state != kClosed) {
      EXPECT_EQ(NextRunState(state, kQuitPressed).to, kClosed);
      EXPECT_EQ(NextRunState(state, kQuitPressed).effect, kClose);
    }
    // A START that cannot be pressed does nothing.
    if (!facts.startEnabled) {
      EXPECT_EQ(NextRunState(state, kStartPressed).effect, kNone);
    }
  }
}

TEST(RunStateTest, EveryStateIsReachedFromStartUp) {
  std::set<RunState> reached{kNoFile};
  std::vector<RunState> todo{kNoFile};
  while (!todo.empty()) {
    const RunState state = todo.back();
    todo.pop_back();
    for (RunEvent event : kAllEvents) {
      const RunState next = NextRunState(state, event).to;
      if (reached.insert(next).second) todo.push_back(next);
    }
  }
  EXPECT_EQ(reached.size(), RunStates().size());
  for (const RunStateFacts& facts : RunStates()) EXPECT_TRUE(reached.count(facts.state)) << facts.name;
}

}  // namespace
}  // namespace zelk
