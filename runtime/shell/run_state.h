// The main window's run states, and what moves the window from one to another.
//
// The window is always in one RunState. Every user action and every event of the run goes
// through NextRunState: one row of kRunTransitions gives the next state and the one thing the
// window then does (RunEffect); a pair without a row is ignored (START while it is disabled,
// say). What START shows, whether NEW can be pressed, whether the run is stepped and whether
// the run guard ends a running step all follow from the state alone (FactsOf).
//
//   state            START       the run                              entered by
//   kNoFile          START  off  none                                 start-up without a file
//   kReady           START  on   none, or one no longer stepped       a file chosen; a program
//                                                                     that did not compile or load
//   kStarting        START  off  being prepared and loaded            START
//   kRunning         PAUSE  on   stepped whenever a step is due       the fresh run began
//   kPaused          START  on   kept, not stepped; START runs the    PAUSE
//                                program again from its beginning
//   kFinished        START  off  ended and freed, or never loaded     the last process ended;
//                                                                     " File not found "
//   kClosed          START  off  freed                                QUIT, or the window closed
//
// A step that runs long (a process that never gives up its turn) asks the run guard every few
// million instructions, and the guard lets the window system deliver events. The step is still
// on the stack then, so nothing that would free the run may happen before it returns. The
// states in a step remember what the user asked meanwhile; in all but kInStep the guard ends
// the step at its next question:
//
//   kInStep          PAUSE  on   a step runs                          the step timer fired
//   kPausedInStep    START  on   the step is being ended              PAUSE in a step
//   kReadyInStep     START  on   the step is being ended              NEW chose a file in a step
//   kStartAfterStep  START  on   ended, then a fresh run              START in a step after
//                                                                     PAUSE or NEW
//   kQuitAfterStep   START  off  ended, then the app closes           QUIT in a step
//
// Holding a run and resuming it (an inspector's Hold, Step and Go) fits as three more events
// and two more states: kHeld (kept, resumable, not stepped) and a one-step state, a state in a
// step like kInStep whose step returns to kHeld. A Hold in a step waits for the step to return:
// a step the guard has ended cannot go on.
#pragma once

#include <cstdint>
#include <span>

namespace zelk {

enum class RunState : uint8_t {
  kNoFile,
  kReady,
  kStarting,
  kRunning,
  kPaused,
  kFinished,
  kClosed,
  kInStep,
  kPausedInStep,
  kReadyInStep,
  kStartAfterStep,
  kQuitAfterStep,
};

enum class RunEvent : uint8_t {
  kStartPressed,     // START or PAUSE: a click, Alt+S, or --start
  kFileChosen,       // the command line or NEW's dialog gave a program file
  kQuitPressed,      // QUIT, or the main window is being closed
  kRunBegun,         // the fresh run is loaded and running
  kProgramRejected,  // compile or assembly errors, or a bad .zkx line: the file can be mended
  kNoProgram,        // the file cannot be read or holds no program
  kStepBegins,       // the step timer fired
  kStepReturned,     // the step returned; the run goes on, or the guard ended the step
  kRunEnded,         // the step returned, and the last process has ended
};

enum class RunEffect : uint8_t {
  kNone,
  // Frees the run, prepares the file afresh and loads it; the outcome comes back as kRunBegun,
  // kProgramRejected or kNoProgram.
  kStartRun,
  // The run stops being stepped, keeps its windows' contents; no note goes on sounding.
  kPauseRun,
  // The chosen file becomes the program. The run stops being stepped and stays allocated until
  // the next START; no note goes on sounding; the last frame of an ended run is hidden.
  kTakeFile,
  // The run has ended: it is freed.
  kFreeRun,
  // The close waits until the step has returned (the close event is refused).
  kDeferClose,
  // The run is freed, the windows' places saved and the windows closed: the app ends.
  kClose,
};

struct RunStateFacts {
  RunState state;
  const char* name;          // for tests and traces: "running"
  const char* startCaption;  // "START" or "PAUSE"
  bool startEnabled;
  bool newEnabled;
  bool started;   // a run was started and neither paused nor left for another file since
  bool stepped;   // the step timer is armed whenever the run control has a step due
  bool endsStep;  // the run guard ends the step that is running
};

struct RunTransition {
  RunState from;
  RunEvent event;
  RunState to;
  RunEffect effect;
};

const RunStateFacts& FactsOf(RunState state);

// The row for event in state; {state, event, state, kNone} when the table has none.
RunTransition NextRunState(RunState state, RunEvent event);

// Every state's facts and every row of the table, for tests.
std::span<const RunStateFacts> RunStates();
std::span<const RunTransition> RunTransitions();

}  // namespace zelk
