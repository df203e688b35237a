// The command line of zelk-run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform/midi_setup.h"

namespace zelk {

// How a zelk-run ends.
enum class ExitStatus : int {
  kFinished = 0,     // the last process ended
  kLoadFailure = 1,  // the program could not be read, compiled, assembled or loaded
  kUsage = 2,        // bad command line or input script
  kStopped = 3,      // stopped by --steps or --timeout
  kRunError = 4,     // the program ended through a run-time error
  kOutputFailed = 5,  // a requested output (frame, screenshot, GIF, sound or MIDI file,
                      // transcript, trace) could not be written completely, however the run ended
  kInterrupted = 130,  // SIGINT (Ctrl-C): 128 + the signal's number, as a shell expects
  kTerminated = 143,   // SIGTERM
};

struct RunOptions {
  std::string program;
  uint32_t fixedStepMs = 0;  // 0: the real clock
  int64_t maxSteps = 0;      // 0: no bound
  double timeoutSeconds = 0;  // 0: no bound
  std::string transcriptPath;
  std::string inputPath;
  std::string midiFilePath;
  std::string audioFilePath;  // the notes rendered by the synthesizer into a WAV file
  std::string soundFont;      // empty: $ZELK_SOUNDFONT or the standard General MIDI SoundFont
  MidiBackend midi = MidiBackend::kNone;
  int depth = 32;
  std::string framesDirectory;
  int64_t every = 1;          // --frames and --gif write frames 1, 1 + every, ...
  std::string gifPath;        // the presented frames as an animated GIF
  std::string screenshotPath;
  int64_t screenshotStep = 0;
  bool fullSpeed = false;
  bool optimize = false;  // -O: .zl sources compiled by the optimizing code generator
  bool quiet = false;
  std::string tracePath;  // the run as a trace file (JSON in the Trace Event Format)
  bool why = false;       // at the end: the processes left waiting and the messages replaced
};

struct ParsedCommandLine {
  enum class Kind { kRun, kHelp, kVersion, kError };
  Kind kind = Kind::kError;
  RunOptions options;
  std::string error;  // for kError
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
std::string UsageText();

}  // namespace zelk
