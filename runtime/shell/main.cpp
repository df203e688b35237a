// zelk: the desktop app. Runs Zelk programs (.zl, .zka or .zkx) with a main window, a graphic
// window and a text window; keys, mouse and MIDI sound are live.
#include <QApplication>
#include <QStringList>
#include <iostream>
#include <optional>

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
)";

// Fills options from the arguments; false (with a message on standard error) when they are wrong.
bool ParseArguments(const QStringList& arguments, zelk::DesktopOptions* options, bool* help) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == "--help" || a == "-h") {
      *help = true;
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
        std::cerr << "zelk: " << zelk::MidiBackendProblem(value.toStdString()) << "\n";
        return false;
      }
    } else if (a.startsWith("-") && a.size() > 1) {
      std::cerr << "zelk: unknown option " << a.toStdString() << " (or a missing value)\n";
      return false;
    } else if (options->programPath.isEmpty()) {
      options->programPath = a;  // the first argument names the program
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zelk");
  QApplication::setQuitOnLastWindowClosed(false);  // the app ends with its main window
  zelk::DesktopOptions options;
  bool help = false;
  if (!ParseArguments(QApplication::arguments(), &options, &help)) {
    std::cerr << kUsage;
    return 2;
  }
  if (help) {
    std::cout << kUsage;
    return 0;
  }
  zelk::MainWindow window(std::move(options));
  window.FormCreate();
  return QApplication::exec();
}
