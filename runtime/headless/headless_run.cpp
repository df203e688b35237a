#include "runtime/headless/headless_run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "common/atomic_file.h"
#include "common/version.h"
#include "runtime/platform/clocks.h"
#include "runtime/platform/console_memo.h"
#include "runtime/platform/gif_recorder.h"
#include "runtime/platform/headless_window.h"
#include "runtime/platform/input_script.h"
#include "runtime/platform/midi_outputs.h"
#include "runtime/platform/midi_setup.h"
#include "runtime/platform/synth_midi.h"
#include "runtime/run/run_control.h"
#include "runtime/run/run_observers.h"
#include "runtime/run/run_trace.h"
#include "runtime/run/silence_report.h"
#include "runtime/vm/job.h"

namespace zelk {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A step that has not returned this long after the --timeout deadline is cut off from outside.
constexpr auto kTimeoutGrace = std::chrono::milliseconds(500);
// The longest sleep between two looks at the stop signal while a run waits.
constexpr int32_t kSignalCheckMs = 50;

// The signal (SIGINT or SIGTERM) that asked the run to stop; 0 while none did. The handler only
// records it: the run stops at the next safe point and its files are completed. A second signal
// ends the process at once.
std::atomic<int> stopSignal{0};

extern "C" void RecordStopSignal(int signal) {
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) _exit(128 + signal);
}

void InstallSignalHandlers() {
  stopSignal = 0;
  struct sigaction action {};
  action.sa_handler = RecordStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Stops the run once the --timeout deadline has passed, or a signal came, while a process runs
// without giving up its turn; the job asks it every few million instructions of one slice.
class DeadlineGuard : public IRunGuard {
 public:
  void SetDeadline(std::optional<SteadyClock::time_point> deadline) { deadline_ = deadline; }
  bool StopRequested() override {
    return stopSignal != 0 || (deadline_ && SteadyClock::now() >= *deadline_);
  }

 private:
  std::optional<SteadyClock::time_point> deadline_;
};

// What the host gives the run: clock, text window, MIDI, key state, graphic window.
class HeadlessHost {
 public:
  HeadlessHost(const RunOptions& options, std::ostream& out, std::vector<InputEvent> events)
      : options_(options),
        memo_(options.quiet ? nullptr : &out,
              options.transcriptPath.empty() ? PrintedLines::kDrop : PrintedLines::kKeep),
        text_(memo_),
        input_(std::move(events)),
        window_(FrameCapture{options.framesDirectory, options.every, options.screenshotPath, options.screenshotStep}) {}

  // False when a requested output cannot be had at all (the WAV file); a missing live device
  // is only reported.
  bool OpenMidi(std::ostream& err) {
    if (!options_.audioFilePath.empty()) {
      std::string error;
      const std::string soundFont = FindSoundFont(options_.soundFont, &error);
      if (soundFont.empty()) {
        err << "zelk-run: " << error << '\n';
        return false;
      }
      wav_ = WavMidiRenderer::Open(soundFont, options_.audioFilePath, Clock(), &error);
      if (!wav_) {
        err << "zelk-run: " << error << '\n';
        return false;
      }
      fanout_.Add(wav_.get());
    }
    live_ = OpenLiveMidi(options_.midi, options_.soundFont);
    if (!live_.message.empty()) err << "zelk-run: " << live_.message << '\n';
    if (live_.out) fanout_.Add(live_.out.get());
    if (!options_.midiFilePath.empty()) {
      recorder_ = std::make_unique<SmfRecorder>(Clock());
      fanout_.Add(recorder_.get());
    }
    return true;
  }

  // False when the GIF file cannot be created.
  bool OpenGif(std::ostream& err) {
    if (options_.gifPath.empty()) return true;
    std::string error;
    gif_ = GifRecorder::Open(options_.gifPath, Clock(), options_.every, &error);
    if (!gif_) {
      err << "zelk-run: cannot create the GIF file " << options_.gifPath << ": " << error << '\n';
      return false;
    }
    window_.SetGifRecorder(gif_.get());
    return true;
  }

  cRuntimeHost Host() {
    cRuntimeHost host{&Clock(), &text_, fanout_.Empty() ? nullptr : &fanout_, &input_, &window_};
    host.guard = &guard_;
    return host;
  }
  IClock& Clock() { return options_.fixedStepMs > 0 ? static_cast<IClock&>(virtual_) : real_; }
  // Moves virtual time on by one step; the real clock moves by itself.
  void AdvanceStep() {
    if (options_.fixedStepMs > 0) virtual_.Advance(options_.fixedStepMs);
  }

  // Hands the job the scripted events whose time has come (ms since the run started).
  void DeliverInput(RunControl& control, uint32_t runTimeMs) {
    for (const InputEvent& e : input_.TakeDue(runTimeMs)) {
      if (e.kind == InputEvent::Kind::kKeyDown) control.SetKey(static_cast<uint16_t>(e.key));
      if (e.kind == InputEvent::Kind::kMouse) control.SetMouse(e.x, e.y, e.flags);
    }
  }

  // Prints the pending text and writes the transcript, the MIDI and sound files and the end of
  // the GIF file. False when one of them could not be written completely (each is named on
  // err); none is then left half written under its name.
  bool WriteOutputs(std::ostream& err) {
    memo_.FlushPending();
    bool written = true;
    auto failed = [&](const char* kind, const std::string& path, const std::string& reason) {
      err << "zelk-run: cannot write the " << kind << ' ' << path << ": " << reason << '\n';
      written = false;
    };
    std::string reason;
    if (!options_.transcriptPath.empty() && !WriteTranscript(&reason)) {
      failed("transcript", options_.transcriptPath, reason);
    }
    if (recorder_ && !recorder_->WriteFile(options_.midiFilePath, &reason)) {
      failed("MIDI file", options_.midiFilePath, reason);
    }
    if (wav_ && !wav_->Finish(&reason)) failed("sound file", options_.audioFilePath, reason);
    if (trace_ != nullptr && !trace_->Finish(&reason)) failed("trace", options_.tracePath, reason);
    if (gif_) {
      GifRecorder::End end = gif_->Finish(&reason);
      if (end == GifRecorder::End::kFailed) failed("GIF file", options_.gifPath, reason);
      if (end == GifRecorder::End::kNoFrame) {
        err << "zelk-run: no frame was presented; " << options_.gifPath << " not written\n";
      }
    }
    return written;
  }

  void FlushText() { memo_.FlushStream(); }
  // The trace WriteOutputs completes; null: none.
  void SetTrace(RunTrace* trace) { trace_ = trace; }
  void SetDeadline(std::optional<SteadyClock::time_point> deadline) { guard_.SetDeadline(deadline); }
  void StartMidiClock() {
    if (recorder_) recorder_->Start();
    if (wav_) wav_->Start();
  }
  cTextChannel& Text() { return text_; }
  HeadlessWindow& Window() { return window_; }

 private:
  bool WriteTranscript(std::string* reason) {
    AtomicFile file;
    if (!file.Open(options_.transcriptPath, reason)) return false;
    std::string content = memo_.Content();
    if (std::fwrite(content.data(), 1, content.size(), file.Stream()) != content.size()) {
      *reason = std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    return file.Commit(reason);
  }

  const RunOptions& options_;
  MonotonicClock real_;
  VirtualClock virtual_;
  ConsoleMemo memo_;
  cTextChannel text_;
  ScriptedInput input_;
  HeadlessWindow window_;
  std::unique_ptr<GifRecorder> gif_;
  std::unique_ptr<SmfRecorder> recorder_;
  std::unique_ptr<WavMidiRenderer> wav_;
  LiveMidi live_;
  MidiFanout fanout_;
  DeadlineGuard guard_;
  RunTrace* trace_ = nullptr;
};

// Backstop for a step that outlives the --timeout deadline by kTimeoutGrace although the run
// guard stops slices at the deadline (a step busy outside the interpreter): writes what the run
// has produced and exits with status 3. The run's own end takes Finish first, after which the
// watchdog does nothing.
class Watchdog {
 public:
  Watchdog(HeadlessHost& host, std::ostream& err, SteadyClock::time_point deadline)
      : host_(host), err_(err), thread_([this, deadline] { Watch(deadline + kTimeoutGrace); }) {}
  ~Watchdog() {
    Finish();
    thread_.join();
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    wake_.notify_all();
  }

 private:
  void Watch(SteadyClock::time_point cutOff) {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, cutOff, [this] { return finished_; })) return;
    err_ << "zelk-run: stopped by --timeout inside a scheduler step\n";
    bool written = host_.WriteOutputs(err_);
    if (host_.Window().Failed()) {
      err_ << "zelk-run: " << host_.Window().Error() << '\n';
      written = false;
    }
    err_.flush();
    std::_Exit(static_cast<int>(written ? ExitStatus::kStopped : ExitStatus::kOutputFailed));
  }

  HeadlessHost& host_;
  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::thread thread_;
};

bool ReadInputScript(const std::string& path, std::vector<InputEvent>* events, std::ostream& err) {
  if (path.empty()) return true;
  if (std::string problem = DescribeUnreadableFile(path); !problem.empty()) {
    err << "zelk-run: cannot read the input script " << path << ": " << problem << '\n';
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err << "zelk-run: cannot read the input script " << path << '\n';
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  if (ParseInputScript(text.str(), events, &error)) return true;
  err << "zelk-run: " << path << ": " << error << '\n';
  return false;
}

// Whether name is one of the frame files that --frames writes (frame-NNNNNN.png).
bool IsFrameFileName(const std::string& name) {
  if (name.size() < 14 || !name.starts_with("frame-") || !name.ends_with(".png")) return false;
  return name.find_first_not_of("0123456789", 6) == name.size() - 4;
}

// Creates the frames directory; frames of an earlier run in it are removed, so the directory
// never mixes two runs. Other files are left alone.
bool MakeFramesDirectory(const std::string& directory, std::ostream& err) {
  if (directory.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) {
    err << "zelk-run: cannot create " << directory << ": " << ec.message() << '\n';
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    if (!entry.is_regular_file() || !IsFrameFileName(entry.path().filename().string())) continue;
    if (!std::filesystem::remove(entry.path(), ec) && ec) {
      err << "zelk-run: cannot remove the old frame " << entry.path().string() << ": " << ec.message() << '\n';
      return false;
    }
  }
  if (!ec) return true;
  err << "zelk-run: cannot read " << directory << ": " << ec.message() << '\n';
  return false;
}

enum class StepOutcome { kEnded, kStepLimit, kTimeout, kSignal, kAllWaiting };

// Real clock: sleeps until the run control says the next step is due, the deadline has passed
// or a signal has come (looked at every kSignalCheckMs at the latest: a signal may be handled
// by another thread than the sleeping one). False when no step will ever be due: in text mode
// every process waits for a message, so none is free to send one.
bool WaitUntilStepDue(HeadlessHost& host, const RunControl& control,
                      std::optional<SteadyClock::time_point> deadline) {
  for (;;) {
    if (stopSignal != 0) return true;
    int32_t ms = control.MsUntilNextStep();
    if (ms == 0) return true;
    if (ms == RunControl::kNoStepDue) return false;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
      if (left <= 0) return true;
      ms = static_cast<int32_t>(std::min<int64_t>(ms, left));
    }
    host.Clock().SleepMs(std::min(ms, kSignalCheckMs));
  }
}

// Steps the run until its last process ends or a bound is reached. On the real clock a step is
// taken only when it is due (see RunControl::MsUntilNextStep); with --fixed-step at once.
StepOutcome StepUntilEnd(const RunOptions& options, HeadlessHost& host, RunControl& control,
                         std::optional<SteadyClock::time_point> deadline) {
  uint32_t origin = host.Clock().NowMs();
  for (int64_t step = 1;; ++step) {
    if (options.maxSteps > 0 && step > options.maxSteps) return StepOutcome::kStepLimit;
    if (options.fixedStepMs == 0 && !WaitUntilStepDue(host, control, deadline)) return StepOutcome::kAllWaiting;
    if (stopSignal != 0) return StepOutcome::kSignal;
    if (deadline && SteadyClock::now() >= *deadline) return StepOutcome::kTimeout;
    host.AdvanceStep();
    host.DeliverInput(control, host.Clock().NowMs() - origin);
    host.Window().SetStep(step);
    bool ended = control.RunStep();
    host.FlushText();
    if (ended) return StepOutcome::kEnded;
    if (control.StopRequested()) {  // a slice was cut at the deadline or by a signal
      return stopSignal != 0 ? StepOutcome::kSignal : StepOutcome::kTimeout;
    }
  }
}

void ReportCaptureProblems(const RunOptions& options, const HeadlessWindow& window, std::ostream& err) {
  if (window.Failed()) err << "zelk-run: " << window.Error() << '\n';
  if (!options.screenshotPath.empty() && !window.ScreenshotWritten() && !window.Failed()) {
    err << "zelk-run: no frame was presented in step " << options.screenshotStep << "; " << options.screenshotPath
        << " not written\n";
  }
}

// " File not found " for a program that cannot be read or loaded, with the reason on a line of
// its own when there is more to say than that the file is missing; a bad .zkx line is named.
void ReportLoadFailure(const std::string& path, const LoadResult& result, std::ostream& err) {
  if (result.status != LoadStatus::BadNumber) err << kFileNotFound << '\n';
  err << "zelk-run: " << path << ": " << DescribeLoadResult(result) << '\n';
}

std::optional<SteadyClock::time_point> Deadline(const RunOptions& options) {
  if (options.timeoutSeconds <= 0) return std::nullopt;
  auto timeout = std::chrono::duration<double>(options.timeoutSeconds);
  return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(timeout);
}

// The run's own status, or kOutputFailed whenever an output could not be written: a script
// must be able to tell a complete run from one whose files are missing.
ExitStatus Finish(StepOutcome outcome, const RunOptions& options, HeadlessHost& host, const RunControl& control,
                  const SilenceReport* why, std::ostream& err) {
  if (outcome == StepOutcome::kStepLimit) {
    err << "zelk-run: stopped after " << options.maxSteps << " steps\n";
  } else if (outcome == StepOutcome::kTimeout) {
    err << "zelk-run: stopped by --timeout after " << options.timeoutSeconds << " s\n";
  } else if (outcome == StepOutcome::kSignal) {
    err << "zelk-run: stopped by " << (stopSignal == SIGTERM ? "SIGTERM" : "SIGINT") << "; files completed\n";
  } else if (outcome == StepOutcome::kAllWaiting) {
    err << "zelk-run: stopped: every process waits for a message, so none can come\n";
  }
  // A stop inside a step: the process that had not given up its turn, and where it was.
  if (std::string stopped = control.StoppedProcess(); !stopped.empty()) {
    err << "zelk-run: " << stopped << '\n';
  }
  if (why != nullptr) {
    const std::string report = why->Describe();
    err << "zelk-run: why: " << (report.empty() ? "no process waits for a message, none was replaced\n" : report);
  }
  bool written = host.WriteOutputs(err);
  ReportCaptureProblems(options, host.Window(), err);
  if (!written || host.Window().Failed()) {
    if (outcome == StepOutcome::kEnded && control.Outcome() == RunOutcome::kRunError) {
      err << "zelk-run: the program ended through run-time error " << control.RunErrorCode() << '\n';
    }
    return ExitStatus::kOutputFailed;
  }
  if (outcome == StepOutcome::kSignal) {
    return stopSignal == SIGTERM ? ExitStatus::kTerminated : ExitStatus::kInterrupted;
  }
  if (outcome != StepOutcome::kEnded) return ExitStatus::kStopped;
  if (control.Outcome() != RunOutcome::kRunError) return ExitStatus::kFinished;
  err << "zelk-run: the program ended through run-time error " << control.RunErrorCode() << '\n';
  return ExitStatus::kRunError;
}

}  // namespace

ExitStatus RunHeadless(const RunOptions& options, std::ostream& out, std::ostream& err) {
  InstallSignalHandlers();  // a signal while the program loads stops the run before its first step
  std::vector<InputEvent> events;
  if (!ReadInputScript(options.inputPath, &events, err) || !MakeFramesDirectory(options.framesDirectory, err)) {
    return ExitStatus::kUsage;
  }
  PreparedProgram program =
      PrepareProgram(options.program, options.optimize ? CodeGeneration::kOptimized : CodeGeneration::kDefault);
  if (program.status == PreparedProgram::Status::kNotFound) {
    err << kFileNotFound << '\n' << "zelk-run: " << program.path << ": " << program.problem << '\n';
    return ExitStatus::kLoadFailure;
  }
  if (!program.ok()) {
    err << program.diagnostics;
    return ExitStatus::kLoadFailure;
  }
  err << program.warnings;  // the compiler's warnings; they never change the exit status

  HeadlessHost host(options, out, std::move(events));
  if (!host.OpenMidi(err) || !host.OpenGif(err)) return ExitStatus::kUsage;
  RunControl control(host.Host(), std::string("zelk-run ") + kVersion);
  control.SetThrottleSetting(!options.fullSpeed);
  RunObservers observers;
  std::unique_ptr<RunTrace> trace;
  if (!options.tracePath.empty()) {
    trace = std::make_unique<RunTrace>(host.Clock(), control);
    std::string reason;
    if (!trace->Open(options.tracePath, program.path, &reason)) {
      err << "zelk-run: cannot create the trace " << options.tracePath << ": " << reason << '\n';
      return ExitStatus::kUsage;
    }
    host.SetTrace(trace.get());
    observers.Add(trace.get());
  }
  std::unique_ptr<SilenceReport> why;
  if (options.why) {
    why = std::make_unique<SilenceReport>(control);
    observers.Add(why.get());
  }
  if (!observers.Empty()) control.SetObserver(&observers);
  LoadResult load = control.StartJob(program, options.depth);
  if (!load.ok()) {
    ReportLoadFailure(program.path, load, err);
    return ExitStatus::kLoadFailure;
  }
  control.BeginRun();
  host.StartMidiClock();

  std::optional<SteadyClock::time_point> deadline = Deadline(options);
  host.SetDeadline(deadline);
  std::unique_ptr<Watchdog> watchdog;
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
  // WebAssembly without threads has no watchdog: the run guard alone stops slices at the deadline.
  if (deadline) watchdog = std::make_unique<Watchdog>(host, err, *deadline);
#endif
  StepOutcome outcome = StepUntilEnd(options, host, control, deadline);
  if (watchdog) watchdog->Finish();
  return Finish(outcome, options, host, control, why.get(), err);
}

}  // namespace zelk
