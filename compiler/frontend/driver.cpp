#include "compiler/frontend/driver.h"

#include <cstdio>
#include <string_view>

#include "compiler/frontend/compiler.h"

namespace zelk {
namespace {

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintUsage() {
  Print(kZlcBanner);
  Print("usage : zlc filename\n");
  Print("        zlc - filename\n");
}

bool IsOption(const std::string& argument) { return !argument.empty() && argument[0] == '-'; }

// Compiles with diagnostics going straight to standard error; the exit status.
int CompileAndExit(const std::string& source, const std::string& output, bool optimize) {
  DiagnosticSink diagnostics(stderr);
  Compiler compiler(SourceFiles(), diagnostics, optimize);
  return compiler.Compile(source, output) == CompileStatus::Error ? 1 : 0;
}

}  // namespace

std::string OutputNameOf(const std::string& sourceName) {
  size_t dot = sourceName.rfind('.');
  std::string stem = dot != std::string::npos && dot != 0 ? sourceName.substr(0, dot) : sourceName;
  return stem + ".zka";
}

// A leading "-O" selects the optimizing code generator for either form.
int RunZlc(const std::vector<std::string>& allArguments) {
  bool optimize = !allArguments.empty() && allArguments[0] == "-O";
  std::vector<std::string> arguments(allArguments.begin() + (optimize ? 1 : 0), allArguments.end());
  if (arguments.size() == 1 && !IsOption(arguments[0])) {
    const std::string& source = arguments[0];
    std::string output = OutputNameOf(source);
    Print(kZlcBanner);
    Print("     Source File : " + source + "\n");
    Print("     Assembly File : " + output + "\n");
    if (CompileAndExit(source, output, optimize) != 0) return 1;
    Print("\n");
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "-" && !IsOption(arguments[1])) {
    return CompileAndExit(arguments[1], "", optimize);
  }
  PrintUsage();
  return 0;
}

}  // namespace zelk
