/*
 * Holds the tables behind run_state.h: one row of facts per RunState, and the transition table
 * that NextRunState searches. FactsOf indexes the facts table directly. A compile-time check keeps
 * that indexing valid by requiring row i to hold the state whose value is i. NextRunState returns
 * the first row matching both the state and the event. When no row matches, it returns a row that
 * keeps the state and does nothing, so the event is ignored. Both tables are also exposed as
 * spans.
 */
#include "runtime/shell/run_state.h"

#include <array>

namespace zelk {
namespace {

using enum RunState;

// START shows kPause only in kRunning and kInStep, the two states in which a run is going on.
constexpr const char* kStart = "START";
constexpr const char* kPause = "PAUSE";

// One row a state, in the order of RunState.
constexpr std::array<RunStateFacts, 12> kFacts{{
    // state          name                    caption START  NEW    started stepped endsStep
    {kNoFile,         "no file",              kStart, false, true,  false,  false,  false},
    {kReady,          "ready",                kStart, true,  true,  false,  false,  false},
    {kStarting,       "starting",             kStart, false, false, true,   false,  false},
    {kRunning,        "running",              kPause, true,  true,  true,   true,   false},
    {kPaused,         "paused",               kStart, true,  true,  false,  false,  false},
    {kFinished,       "finished",             kStart, false, true,  true,   false,  false},
    {kClosed,         "closed",               kStart, false, false, false,  false,  false},
    {kInStep,         "in a step",            kPause, true,  true,  true,   false,  false},
    {kPausedInStep,   "paused in a step",     kStart, true,  true,  false,  false,  true},
    {kReadyInStep,    "ready in a step",      kStart, true,  true,  false,  false,  true},
    {kStartAfterStep, "start after the step", kStart, true,  true,  false,  false,  true},
    {kQuitAfterStep,  "quit after the step",  kStart, false, false, false,  false,  true},
}};

// Fails the build when a row is out of order. A row left out also fails it, because the
// value-initialised row at the end has state kNoFile (0) at a nonzero index.
constexpr bool FactsInOrder() {
  for (size_t i = 0; i < kFacts.size(); ++i) {
    if (static_cast<size_t>(kFacts[i].state) != i) return false;
  }
  return true;
}
static_assert(FactsInOrder(), "kFacts has one row per RunState, in its order");

using enum RunEvent;
using enum RunEffect;

// Each (from, event) pair has at most one row. kClosed has no rows, so after a close every event
// is ignored. As an example, PAUSE in a step goes from kInStep to kPausedInStep with kPauseRun;
// the step's return then moves on to kPaused with no further effect. In the deferred states
// kStartRun and kClose wait for kStepReturned or kRunEnded.
constexpr RunTransition kRunTransitions[] = {
    // from            event              to               effect
    {kNoFile,          kFileChosen,       kReady,          kTakeFile},
    {kNoFile,          kQuitPressed,      kClosed,         kClose},

    {kReady,           kStartPressed,     kStarting,       kStartRun},
    {kReady,           kFileChosen,       kReady,          kTakeFile},
    {kReady,           kQuitPressed,      kClosed,         kClose},

    {kStarting,        kRunBegun,         kRunning,        kNone},
    {kStarting,        kProgramRejected,  kReady,          kNone},
    {kStarting,        kNoProgram,        kFinished,       kNone},
    {kStarting,        kQuitPressed,      kClosed,         kClose},

    {kRunning,         kStartPressed,     kPaused,         kPauseRun},
    {kRunning,         kFileChosen,       kReady,          kTakeFile},
    {kRunning,         kQuitPressed,      kClosed,         kClose},
    {kRunning,         kStepBegins,       kInStep,         kNone},

    {kPaused,          kStartPressed,     kStarting,       kStartRun},
    {kPaused,          kFileChosen,       kReady,          kTakeFile},
    {kPaused,          kQuitPressed,      kClosed,         kClose},

    {kFinished,        kFileChosen,       kReady,          kTakeFile},
    {kFinished,        kQuitPressed,      kClosed,         kClose},

    // In a step: the effects that would free the run wait for it to return.
    {kInStep,          kStartPressed,     kPausedInStep,   kPauseRun},
    {kInStep,          kFileChosen,       kReadyInStep,    kTakeFile},
    {kInStep,          kQuitPressed,      kQuitAfterStep,  kDeferClose},
    {kInStep,          kStepReturned,     kRunning,        kNone},
    {kInStep,          kRunEnded,         kFinished,       kFreeRun},

    {kPausedInStep,    kStartPressed,     kStartAfterStep, kNone},
    {kPausedInStep,    kFileChosen,       kReadyInStep,    kTakeFile},
    {kPausedInStep,    kQuitPressed,      kQuitAfterStep,  kDeferClose},
    {kPausedInStep,    kStepReturned,     kPaused,         kNone},
    {kPausedInStep,    kRunEnded,         kFinished,       kFreeRun},

    {kReadyInStep,     kStartPressed,     kStartAfterStep, kNone},
    {kReadyInStep,     kFileChosen,       kReadyInStep,    kTakeFile},
    {kReadyInStep,     kQuitPressed,      kQuitAfterStep,  kDeferClose},
    {kReadyInStep,     kStepReturned,     kReady,          kNone},
    {kReadyInStep,     kRunEnded,         kReady,          kFreeRun},

    // A file chosen after START in a step is taken as NEW after a START: the run of the old
    // file is left, the new one waits for START.
    {kStartAfterStep,  kFileChosen,       kReadyInStep,    kTakeFile},
    {kStartAfterStep,  kQuitPressed,      kQuitAfterStep,  kDeferClose},
    {kStartAfterStep,  kStepReturned,     kStarting,       kStartRun},
    {kStartAfterStep,  kRunEnded,         kStarting,       kStartRun},

    {kQuitAfterStep,   kQuitPressed,      kQuitAfterStep,  kDeferClose},
    {kQuitAfterStep,   kStepReturned,     kClosed,         kClose},
    {kQuitAfterStep,   kRunEnded,         kClosed,         kClose},
};

}  // namespace

// Direct indexing, valid for every enumerator because of the static_assert above.
const RunStateFacts& FactsOf(RunState state) { return kFacts[static_cast<size_t>(state)]; }

// A linear search of the table; the first row whose from and event both match decides.
RunTransition NextRunState(RunState state, RunEvent event) {
  for (const RunTransition& row : kRunTransitions) {
    if (row.from == state && row.event == event) return row;
  }
  // The event is ignored: the state stays the same and no effect runs.
  return {state, event, state, kNone};
}

// Both spans view static arrays, so they stay valid for the life of the program.
std::span<const RunStateFacts> RunStates() { return kFacts; }

std::span<const RunTransition> RunTransitions() { return kRunTransitions; }

}  // namespace zelk
