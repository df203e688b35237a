/*
 * Turns zelk-run's argument list into RunOptions in one pass. --help and --version stop the pass
 * at once, -O and three flags set booleans, and "--" makes every later argument a program name.
 * Other dash words go through ApplyOption, which finds a setter in a table; the setter parses its
 * value, checks its range and stores it. The first problem stops the pass as kError, and after the
 * pass CheckCombination demands a program and a --screenshot and --at given together.
 */
#include "runtime/headless/run_options.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>

namespace zelk {
namespace {

// Values above this bound are refused as not positive, like zero.
constexpr uint32_t kMaxFixedStepMs = 3600000;  // one hour of virtual time per step

template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
  T value{};
#if !defined(__cpp_lib_to_chars)
  // A C++ library without from_chars for floating point (emscripten's): strtod, held to what
  // from_chars takes (no leading space, no sign '+', no hexadecimal).
  if constexpr (std::is_floating_point_v<T>) {
    if (text.empty() || text.find_first_of(" \t\n\v\f\r+xX") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    value = static_cast<T>(std::strtod(text.c_str(), &end));
    // errno catches a result out of double's range (ERANGE), and end must reach the string's end,
    // so "5ms" is refused.
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return value;
  } else
#endif
  {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "10x" parses 10 but leaves end short and is refused, as is
    // a value outside T's range. Neither a leading '+' nor a space is accepted, and for an
    // unsigned T such as fixedStepMs neither is "-5".
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
}

// Each option that takes a value stores it, or returns what is wrong with it.
using ValueSetter = std::function<std::string(RunOptions&, const std::string&)>;

template <typename T>
ValueSetter PositiveNumber(T RunOptions::*field, T maximum, const char* what) {
  // Captures the member pointer, bound and option name by value, so the stored setter needs
  // nothing else to live on.
  return [=](RunOptions& o, const std::string& v) -> std::string {
    std::optional<T> n = ParseNumber<T>(v);
    // For example "--steps 0" and "--timeout 2e9" are both refused, while "--timeout 0.5" is
    // stored.
    if (!n || !(*n > 0) || *n > maximum) {  // !(> 0) also refuses a NaN
      return std::string(what) + " must be a positive number, not \"" + v + "\"";
    }
    o.*field = *n;
    return {};
  };
}

ValueSetter Text(std::string RunOptions::*field) {
  return [=](RunOptions& o, const std::string& v) -> std::string {
    // Catches an option written with "=" and nothing after it, such as "--gif=".
    if (v.empty()) return "an empty file name";
    o.*field = v;
    return {};
  };
}

const std::map<std::string, ValueSetter>& ValueOptions() {
  // Built once on the first call and shared by every later lookup. For --fixed-step and --timeout,
  // T is deduced from the field and the bound (uint32_t, double).
  static const std::map<std::string, ValueSetter> options = {
      {"--fixed-step", PositiveNumber(&RunOptions::fixedStepMs, kMaxFixedStepMs, "--fixed-step")},
      {"--steps", PositiveNumber<int64_t>(&RunOptions::maxSteps, INT64_MAX, "--steps")},
      {"--timeout", PositiveNumber(&RunOptions::timeoutSeconds, 1e9, "--timeout")},
      {"--every", PositiveNumber<int64_t>(&RunOptions::every, INT64_MAX, "--every")},
      {"--at", PositiveNumber<int64_t>(&RunOptions::screenshotStep, INT64_MAX, "--at")},
      {"--transcript", Text(&RunOptions::transcriptPath)},
      {"--input", Text(&RunOptions::inputPath)},
      {"--midi-file", Text(&RunOptions::midiFilePath)},
      {"--audio-file", Text(&RunOptions::audioFilePath)},
      {"--soundfont", Text(&RunOptions::soundFont)},
      {"--frames", Text(&RunOptions::framesDirectory)},
      {"--screenshot", Text(&RunOptions::screenshotPath)},
      {"--gif", Text(&RunOptions::gifPath)},
      {"--trace", Text(&RunOptions::tracePath)},
      {"--depth",
       [](RunOptions& o, const std::string& v) -> std::string {
         std::optional<int> d = ParseNumber<int>(v);
         // Only these three surface depths are accepted; anything else, including a non-number,
         // keeps the default 32 untouched and fails the parse.
         if (!d || (*d != 8 && *d != 16 && *d != 32)) return "--depth must be 8, 16 or 32, not \"" + v + "\"";
         o.depth = *d;
         return {};
       }},
      {"--midi",
       [](RunOptions& o, const std::string& v) -> std::string {
         std::optional<MidiBackend> backend = ParseMidiBackend(v);
         if (!backend) return MidiBackendProblem(v);
         o.midi = *backend;
         return {};
       }},
  };
  return options;
}

// Applies one option (with its value when it takes one); returns what is wrong, if anything.
std::string ApplyOption(const std::vector<std::string>& args, size_t& i, ParsedCommandLine& out) {
  // Copied, because a name carrying "=value" is cut back to the bare name.
  std::string name = args[i];
  std::optional<std::string> value;
  // "--steps=10" splits into "--steps" and "10"; "--steps=" gives an empty value, which the setter
  // then refuses.
  if (size_t eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
  }
  if (name == "--full-speed" || name == "--quiet" || name == "--why") {
    if (value) return name + " takes no value";
    (name == "--quiet" ? out.options.quiet : name == "--why" ? out.options.why : out.options.fullSpeed) = true;
    return {};
  }
  auto it = ValueOptions().find(name);
  // Any dash word not matched so far ends up here, single-dash ones like "-x" included.
  if (it == ValueOptions().end()) return "unknown option " + name;
  if (!value) {
    // A value option as the last argument has nothing to take. Otherwise the next argument is
    // consumed whatever it looks like, so "--steps -5" reaches the setter and is refused, and i is
    // left on it so the caller's loop skips it.
    if (i + 1 >= args.size()) return name + " needs a value";
    value = args[++i];
  }
  return it->second(out.options, *value);
}

std::string CheckCombination(const RunOptions& o) {
  if (o.program.empty()) return "no program given";
  // A step of 0 means --at was not given, since its setter accepts only positive numbers.
  if (!o.screenshotPath.empty() && o.screenshotStep == 0) return "--screenshot needs --at STEP";
  if (o.screenshotPath.empty() && o.screenshotStep != 0) return "--at needs --screenshot FILE";
  return {};
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string problem;
    // Help and version win only when reached before any problem. "--bogus --help" reports the
    // unknown option, and in "--steps --help" the "--help" is taken as --steps' value and refused.
    if (!optionsEnded && (a == "--help" || a == "-h")) {
      out.kind = ParsedCommandLine::Kind::kHelp;
      return out;
    } else if (!optionsEnded && a == "--version") {
      out.kind = ParsedCommandLine::Kind::kVersion;
      return out;
    } else if (!optionsEnded && a == "-O") {
      out.options.optimize = true;
    } else if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      problem = ApplyOption(args, i, out);
    } else if (out.options.program.empty()) {
      out.options.program = a;
    } else {
      problem = "more than one program given (\"" + out.options.program + "\" and \"" + a + "\")";
    }
    // The comma expression stores the problem and returns out, whose kind is still the default
    // kError.
    if (!problem.empty()) return (out.error = problem, out);
  }
  out.error = CheckCombination(out.options);
  // Help and version have already returned, so the only outcomes left are kRun and kError.
  out.kind = out.error.empty() ? ParsedCommandLine::Kind::kRun : ParsedCommandLine::Kind::kError;
  return out;
}

std::string UsageText() {
  // Printed as it stands, so the option list here has to match the table and flags above by hand.
  return R"(usage: zelk-run [options] PROGRAM

Runs a Zelk program without a window system. PROGRAM is a .zkx program, a .zka assembly
file (assembled first) or a .zl source (compiled and assembled first; the compiler's
warnings and error reports go to standard error as zlc writes them). Text output goes to
standard output line by line; frames can be saved as PNG files or an animated GIF.

options:
  --fixed-step MS     every scheduler step sees exactly MS ms of virtual time; the run is
                      reproducible (without it the real millisecond clock is used)
  --steps N           stop after N scheduler steps
  --timeout S         stop after S seconds of real time
  --transcript FILE   write the text window's final content to FILE
  --input FILE        play scripted key presses and mouse moves (see docs/zelk-run.md)
  --midi-file FILE    record the MIDI messages as a Standard MIDI File
  --midi none|alsa|synth
                      live MIDI output (default none): the ALSA sequencer, or the built-in
                      synthesizer through the default audio device
  --audio-file FILE   render the notes with the synthesizer into a WAV file, in step with the
                      run's clock (with --fixed-step: virtual time)
  --soundfont FILE    the SoundFont of the synthesizer (default: $ZELK_SOUNDFONT, else the
                      General MIDI SoundFont of the system)
  --depth 8|16|32     bits per pixel of the display surface (default 32)
  --frames DIR        write presented frames as DIR/frame-NNNNNN.png
  --gif FILE          write presented frames as an animated GIF (looping, with their delays)
  --every K           with --frames and --gif: write frames 1, 1+K, 1+2K, ... (default 1)
  --screenshot FILE   write the frame presented in step --at as a PNG file
  --at STEP           the step of --screenshot (the first step is 1)
  --trace FILE        write the run as a trace file (JSON, Trace Event Format): a track per
                      process, its turns, the messages delivered as arrows between them
  --why               at the end, list on standard error the processes still waiting for a
                      message and the messages replaced by a larger one before they were taken
  --full-speed        no 20 ms spacing of graphic-mode steps
  -O                  compile a .zl source with the optimizing code generator (as zlc -O)
  --quiet             print no program text on standard output
  --help              show this text
  --version           show the version

exit status:
  0  the program finished
  1  the program could not be loaded (missing file, bad .zkx line, compile or assembly error;
     compiler warnings alone never change the status)
  2  usage error (bad command line or input script)
  3  stopped by --steps or --timeout
  4  the program ended through a run-time error
  5  an output (frame, screenshot, GIF, sound or MIDI file, transcript, trace) could not be written
     completely, however the run ended; no partial file is left in its place
  130, 143  stopped by SIGINT (Ctrl-C) or SIGTERM; the transcript, MIDI, sound, trace and frame
            files and GIF files are completed (a second signal ends at once)
)";
}

}  // namespace zelk
