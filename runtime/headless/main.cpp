// zelk-run: runs a Zelk program (.zl, .zka or .zkx) without a window system.
#include <iostream>
#include <string>
#include <vector>

#include "common/version.h"
#include "runtime/headless/headless_run.h"
#include "runtime/headless/run_options.h"

int main(int argc, char** argv) {
  // Drops argv[0], the program's own name, so the parser sees only the user's arguments.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  zelk::ParsedCommandLine command = zelk::ParseCommandLine(arguments);
  switch (command.kind) {
    case zelk::ParsedCommandLine::Kind::kHelp:
      std::cout << zelk::UsageText();
      return 0;
    case zelk::ParsedCommandLine::Kind::kVersion:
      std::cout << zelk::VersionText("zelk-run");
      return 0;
    case zelk::ParsedCommandLine::Kind::kError:
      std::cerr << "zelk-run: " << command.error << "\n" << zelk::UsageText();
      return static_cast<int>(zelk::ExitStatus::kUsage);
    case zelk::ParsedCommandLine::Kind::kRun:
      break;
  }
  // Reached only for kRun, before anything has been written to the standard streams, which is when
  // unsyncing them from C stdio is well defined.
  std::ios::sync_with_stdio(false);
  // The ExitStatus values are the process's exit codes: kStopped gives 3, kInterrupted gives 130.
  return static_cast<int>(zelk::RunHeadless(command.options, std::cout, std::cerr));
}
