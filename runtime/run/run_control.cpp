/*
 * Runs one program at a time. StartJob clears the last run's results and builds the surface, the
 * world and then the job, each bound to the ones before it; FreeRun releases them in reverse
 * order. BeginRun starts the job, and RunStep advances it one scheduler step and records how it
 * ended. The outcome, the error code and the stopped-process text outlive FreeRun, and
 * MsUntilNextStep tells a host how long to sleep between steps.
 */
#include "runtime/run/run_control.h"

#include <algorithm>
#include <utility>

#include "runtime/display/screen.h"
#include "runtime/display/surfaces.h"
#include "runtime/world/space.h"

namespace zelk {

RunControl::RunControl(const cRuntimeHost& host, std::string banner, std::shared_ptr<cGlyphSet> glyphs)
    : host_(host), banner_(std::move(banner)), glyphs_(std::move(glyphs)) {}

RunControl::~RunControl() { FreeRun(); }

LoadResult RunControl::StartJob(const PreparedProgram& program, int depth) {
  FreeRun();
  outcome_ = RunOutcome::kNone;
  endErrorCode_ = 0;
  // Cleared here and not in FreeRun, so the text survives FreeRun until the next start.
  stoppedProcess_.clear();
  steps_ = 0;
  sourceMap_ = program.sourceMap;
  startMs_ = host_.clock->NowMs();
  placeWritten_ = false;
  if (host_.window != nullptr) host_.window->Hide();
  // Any other depth, such as 24, becomes 32.
  if (depth != 8 && depth != 16) depth = 32;
  screen_ = CreateSurface(depth, colours_, host_.window, glyphs_);
  world_ = std::make_unique<TSpaceH3D>(colours_);
  world_->SetScreen(screen_.get());
  job_ = std::make_unique<cJob>(host_, world_.get(), screen_.get());
  // The observer is set before CreateProcess, so it sees the first process.
  job_->SetObserver(observer_);
  job_->CreateProcess(kFirstProcessDataSize, 0, nullptr, -1);
  LoadResult result;
  if (!program.ok()) {
    result.status = LoadStatus::NotFound;
  } else {
    result = LoadIntoJob(program, *job_);
  }
  // A failed load leaves no run, so HasRun is false.
  if (!result.ok()) FreeRun();
  return result;
}

void RunControl::BeginRun() {
  if (job_ == nullptr) return;
  host_.text->WriteText(banner_);
  host_.text->NewLine();
  startMs_ = host_.clock->NowMs();
  job_->OpenMidi();
  // Forces ToggleRunning into its start branch, which resets the job's clock.
  running_ = false;
  ToggleRunning();
  SetThrottleSetting(throttleSetting_);
}

bool RunControl::RunStep() {
  if (job_ == nullptr) return true;
  if (!running_) return false;
  int32_t processes = job_->Step();
  ++steps_;
  // After the register report of the run's first error: the source line it happened on.
  if (job_->runErrorCode != 0 && !placeWritten_) {
    placeWritten_ = true;
    std::string place = SourcePlaceOf(job_->runErrorPc);
    if (!place.empty()) {
      host_.text->WriteText(place);
      host_.text->NewLine();
    }
  }
  if (processes != 0) {
    // The run is paused as kStopped, and false is still returned: the job stays allocated for
    // inspection.
    if (job_->stopRequested) {
      running_ = false;
      outcome_ = RunOutcome::kStopped;
      stoppedProcess_ = DescribeStoppedProcess();
    }
    return false;
  }
  running_ = false;
  WriteFinished();
  endErrorCode_ = job_->runErrorCode;
  outcome_ = endErrorCode_ == 0 ? RunOutcome::kFinished : RunOutcome::kRunError;
  return true;
}

void RunControl::WriteFinished() {
  if (job_ != nullptr) job_->TextMode();
  host_.text->NewLine();
  host_.text->WriteText("[ finished ]");
  host_.text->NewLine();
}

std::string RunControl::StoppedProcess() const { return stoppedProcess_; }

std::string RunControl::SourcePlaceOf(int32_t pc) const {
  // The report's PC is just past the first word of the failing instruction.
  if (sourceMap_ == nullptr || pc < 1) return {};
  const SourcePlace* place = sourceMap_->Find(pc - 1);
  return place != nullptr ? place->Describe() : std::string();
}

std::string RunControl::DescribeStoppedProcess() const {
  if (job_ == nullptr || job_->stoppedSlot < 0) return {};
  const int32_t pc = job_->stoppedPc;
  // The PC is that of the next instruction, not one past a failed one as in a report.
  std::string place = SourcePlaceOf(pc + 1);
  if (place.empty()) place = "at code address " + std::to_string(pc);
  return "the process in slot " + std::to_string(job_->stoppedSlot) + " had not given up its turn; it was " + place;
}

void RunControl::ToggleRunning() {
  if (running_) {
    running_ = false;
    return;
  }
  if (job_ == nullptr) return;
  job_->ResetClock();
  running_ = true;
}

void RunControl::FreeRun() {
  running_ = false;
  job_.reset();
  world_.reset();
  screen_.reset();
}

void RunControl::SetThrottleSetting(bool on) {
  throttleSetting_ = on;
  if (job_ != nullptr) job_->SetThrottle(on);
}

void RunControl::SetKey(uint16_t virtualKey) {
  if (job_ != nullptr) job_->SetKey(virtualKey);
}

void RunControl::SetMouse(int32_t x, int32_t y, uint8_t state) {
  if (job_ != nullptr) job_->SetMouse(x, y, state);
}

int32_t RunControl::MsUntilNextStep() const {
  if (job_ == nullptr || !running_) return kNoStepDue;
  int32_t due = 0;  // after the last step
  if (job_->graphicMode) {
    if (!job_->throttle) return 0;
    due = cJob::kThrottleMs;
  } else {
    due = job_->MsUntilProcessesRun();
    if (due == cJob::kNeverRunnable) return kNoStepDue;
  }
  // The unsigned difference is cast to int32_t, so a clock wrap still gives a small elapsed time;
  // the clamp keeps the result between 0 and due. With due 20 and elapsed 7 it returns 13; with
  // elapsed 25 it returns 0.
  const int64_t elapsed = static_cast<int32_t>(host_.clock->NowMs() - job_->lastTick);
  return static_cast<int32_t>(std::clamp<int64_t>(due - elapsed, 0, due));
}

RunSnapshot RunControl::Snapshot() const {
  if (job_ == nullptr) return {};
  return TakeSnapshot(*job_, sourceMap_.get(), RunTimeMs());
}

int64_t RunControl::RunTimeMs() const {
  // The 32-bit difference survives a clock wrap: a start of 4294967000 and a tick of 200 give 496.
  return job_ != nullptr ? static_cast<int64_t>(static_cast<uint32_t>(job_->lastTick - startMs_)) : 0;
}

void RunControl::SetObserver(IRunObserver* observer) {
  observer_ = observer;
  if (job_ != nullptr) job_->SetObserver(observer);
}

// Without a job, the code kept from the last ended run is returned.
int32_t RunControl::RunErrorCode() const { return job_ != nullptr ? job_->runErrorCode : endErrorCode_; }

bool RunControl::StopRequested() const { return job_ != nullptr && job_->stopRequested; }

bool RunControl::GraphicMode() const { return job_ != nullptr && job_->graphicMode; }

}  // namespace zelk
