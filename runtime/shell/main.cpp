// zelk: the desktop app. Runs Zelk programs (.zl, .zka or .zkx) with a main window, a graphic
// window and a text window; keys, mouse and MIDI sound are live.
#include <QApplication>
#include <QStringList>
#include <iostream>
#include <optional>
#include <string>

#include "common/version.h"
#include "runtime/shell/main_window.h"

namespace {

constexpr const char* kUsage = R"(usage: zelk [options] [PROGRAM]

Opens the Zelk desktop app. PROGRAM is a .zl source, a .zka assembly file or a .zkx program;
without it the open dialog asks for one. Every START reads it afresh; a .zl source's compile
errors and warnings appear in the text window.

options:
  --start             press START once the windows are up
  -O                  compile .zl sources with the optimizing code generator (as zlc -O)
  --midi synth|alsa|none
                      MIDI output: the built-in synthesizer (default), the ALSA sequencer, or none
  --soundfont FILE    the synthesizer's SoundFont (default: $ZELK_SOUNDFONT, else the General MIDI
                      SoundFont of the system)
  --help              show this text
  --version           show the version
)";

// What the command line asks for: a run, or one of the texts that need no window system.
enum class Request { kRun, kHelp, kVersion };

// Fills options from the arguments (the program name first); nullopt, with what is wrong in
// *problem, when they are wrong.
std::optional<Request> ParseArguments(const QStringList& arguments, zelk::DesktopOptions* options,
                                      std::string* problem) {
  Request request = Request::kRun;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == "--help" || a == "-h") {
      request = Request::kHelp;
    } else if (a == "--version") {
      if (request == Request::kRun) request = Request::kVersion;
    } else if (a == "--start") {
      options->start = true;
    } else if (a == "-O") {
      options->generation = zelk::CodeGeneration::kOptimized;
    } else if ((a == "--midi" || a == "--soundfont") && i + 1 < arguments.size()) {
      const QString value = arguments[++i];
      if (a == "--soundfont") {
        options->soundFont = value.toStdString();
      } else if (std::optional<zelk::MidiBackend> backend = zelk::ParseMidiBackend(value.toStdString())) {
        options->midi = *backend;
      } else {
        *problem = zelk::MidiBackendProblem(value.toStdString());
        return std::nullopt;
      }
    } else if (a.startsWith("-") && a.size() > 1) {
      *problem = "unknown option " + a.toStdString() + " (or a missing value)";
      return std::nullopt;
    } else if (options->programPath.isEmpty()) {
      options->programPath = a;  // the first argument names the program
    }
  }
  return request;
}

// Prints the text --help or --version asks for; its exit status, or nullopt for a run.
std::optional<int> Answer(Request request) {
  if (request == Request::kRun) return std::nullopt;
  std::cout << (request == Request::kHelp ? std::string(kUsage) : zelk::VersionText("zelk"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered before Qt starts, so they work without a display. A
  // command line this cannot read (one with Qt's own options) is read again after Qt took
  // those out.
  QStringList raw;
  for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
  zelk::DesktopOptions unused;
  std::string ignored;
  if (std::optional<Request> early = ParseArguments(raw, &unused, &ignored)) {
    if (std::optional<int> status = Answer(*early)) return *status;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Zelk");
  QApplication::setQuitOnLastWindowClosed(false);  // the app ends with its main window
  zelk::DesktopOptions options;
  std::string problem;
  std::optional<Request> request = ParseArguments(QApplication::arguments(), &options, &problem);
  if (!request) {
    std::cerr << "zelk: " << problem << "\n" << kUsage;
    return 2;
  }
  if (std::optional<int> status = Answer(*request)) return *status;
  zelk::MainWindow window(std::move(options));
  window.FormCreate();
  return QApplication::exec();
}
