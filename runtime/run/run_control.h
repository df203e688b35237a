// RunControl: one run of a program at a time, as both hosts (the desktop app and zelk-run)
// drive it. A run is what one START creates: the display surface of the chosen depth, the world
// bound to it and the job holding the loaded program; RunControl owns them and frees them in
// reverse order (job, world, surface). The host lends the platform pieces (clock, text channel,
// MIDI output, key state, graphic window, run guard) for the whole application.
//
// A host's loop:   StartJob -> BeginRun -> { wait MsUntilNextStep(); RunStep() } until done
// and ToggleRunning / FreeRun / SetThrottleSetting / SetKey / SetMouse as the user asks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/display/colour_table.h"
#include "runtime/display/glyphs.h"
#include "runtime/run/program_preparation.h"
#include "runtime/run/run_snapshot.h"
#include "runtime/vm/job.h"

namespace zelk {

class cScreen;
class TSpaceH3D;

// How the current (or last) run stands.
enum class RunOutcome {
  kNone,       // no run was started, or it has not ended
  kFinished,   // the last process ended
  kRunError,   // it ended through a run-time error (RunErrorCode says which)
  kStopped,    // the host's run guard stopped it inside a step
};

class RunControl {
 public:
  static constexpr int32_t kFirstProcessDataSize = 100;

  // banner: the line written to the text channel when a run begins.
  RunControl(const cRuntimeHost& host, std::string banner, std::shared_ptr<cGlyphSet> glyphs = nullptr);
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Frees any previous run, hides the graphic window, creates the surface of depth (8, 16 or
  // 32; any other value means 32), the world and the job with its first process, and loads the program. On failure the
  // new run is freed again and the result says why. Not running afterwards.
  LoadResult StartJob(const PreparedProgram& program, int depth);
  // After a successful StartJob: writes the banner, opens MIDI, gives the job the throttle
  // setting and starts it running with a fresh clock.
  void BeginRun();

  // One scheduler step. True when the run is over (or there is none); false while it goes on
  // or is paused. When the last process ends: text mode, "[ finished ]" on a line of its own,
  // not running. The run stays allocated until FreeRun or the next StartJob.
  bool RunStep();
  // Running: pause. Paused: reset the job's clock and run.
  void ToggleRunning();
  // Destroys job, world and surface.
  void FreeRun();
  // true: graphic-mode steps are at least 20 ms apart (the "Full Speed" box unchecked).
  void SetThrottleSetting(bool on);
  bool ThrottleSetting() const { return throttleSetting_; }

  // Input from the windows or a script; nothing happens without a run.
  void SetKey(uint16_t virtualKey);
  void SetMouse(int32_t x, int32_t y, uint8_t state);

  // Milliseconds until the next step is due, for hosts on the real clock, which sleep until
  // then. In graphic mode frames are due: at the throttle's 20 ms after the last step, or at
  // once with Full Speed. In text mode a step is due when a process can do something in it
  // (cJob::MsUntilProcessesRun): 1 ms after the last step while a process can run, later while
  // every process is in a Pause or a timed motion. 0: due now. kNoStepDue: none will come by
  // itself (no run, paused, or in text mode every process waits for a message).
  int32_t MsUntilNextStep() const;
  static constexpr int32_t kNoStepDue = -1;

  bool HasRun() const { return job_ != nullptr; }
  bool Running() const { return running_; }
  RunOutcome Outcome() const { return outcome_; }
  // The code of the first run-time error of the current or last ended run; 0 if none.
  int32_t RunErrorCode() const;
  // Whether the run guard stopped the current run inside a step (it cannot go on).
  bool StopRequested() const;
  // The surface of the current run, or null.
  const cScreen* Screen() const { return screen_.get(); }
  bool GraphicMode() const;
  int64_t StepCount() const { return steps_; }
  // Text mode, a new line, "[ finished ]", a new line: how a run that ended is marked.
  void WriteFinished();
  // The source line of a report's PC ("at FILE:LINE in CLASS.METHOD") from the program's source map;
  // empty when there is no map or it does not cover the PC.
  std::string SourcePlaceOf(int32_t pc) const;
  // When the run guard stopped the run inside a slice, the process that had not given up its
  // turn and where it was: "the process in slot 3 had not given up its turn; it was at
  // FILE:LINE in CLASS.METHOD" ("... at code address 120" without a source map). Empty
  // otherwise; kept after FreeRun until the next StartJob.
  std::string StoppedProcess() const;

  // For tests and tools that inspect a run's state directly.
  cJob* Job() { return job_.get(); }
  const cJob* Job() const { return job_.get(); }
  // The source map of the program loaded, or null.
  const SourceMap* Map() const { return sourceMap_.get(); }

  // The run as it stands (an empty snapshot without a run). Costs nothing until called.
  RunSnapshot Snapshot() const;
  // Milliseconds on the run's clock since BeginRun (0 without a run).
  int64_t RunTimeMs() const;
  // The clock's reading when the run began.
  uint32_t StartMs() const { return startMs_; }
  // Told of every step of every later run (a trace recorder); null: none. Given to each job
  // before its first process is created; not owned.
  void SetObserver(IRunObserver* observer);

 private:
  std::string DescribeStoppedProcess() const;

  cRuntimeHost host_;
  std::string banner_;
  std::shared_ptr<cGlyphSet> glyphs_;
  TColourTable colours_;
  std::unique_ptr<cScreen> screen_;
  std::unique_ptr<TSpaceH3D> world_;
  std::unique_ptr<cJob> job_;
  std::shared_ptr<const SourceMap> sourceMap_;  // of the program loaded, or null
  bool placeWritten_ = false;  // the source line of the run's error has been written
  bool running_ = false;
  bool throttleSetting_ = true;
  RunOutcome outcome_ = RunOutcome::kNone;
  int32_t endErrorCode_ = 0;  // the run-time error of a run that ended, kept after FreeRun
  std::string stoppedProcess_;  // StoppedProcess of the run, kept after FreeRun
  int64_t steps_ = 0;
  uint32_t startMs_ = 0;  // the clock's reading at BeginRun
  IRunObserver* observer_ = nullptr;
};

}  // namespace zelk
