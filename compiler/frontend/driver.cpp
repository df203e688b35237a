#include "compiler/frontend/driver.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "common/atomic_file.h"
#include "compiler/frontend/compiler.h"

namespace zelk {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void PrintUsage() {
  Print(kZlcBanner);
  Print("usage : zlc filename\n");
  Print("        zlc - filename\n");
}

bool IsOption(const std::string& argument) { return !argument.empty() && argument[0] == '-'; }

// Compiles into `output` with diagnostics going straight to standard error; the exit status.
// The compiler flushes the lines written so far before it reports an error, and its
// destructor flushes the rest, so every line written before a failure reaches `output`.
int CompileInto(const std::string& source, std::FILE* output, bool optimize) {
  DiagnosticSink diagnostics(stderr);
  try {
    Compiler compiler(SourceFiles(), diagnostics, optimize);
    return compiler.Compile(source, output) == CompileStatus::Ok ? kExitOk : kExitError;
  } catch (const std::bad_alloc&) {
    diagnostics.Write("\n Error: out of memory\n");
  } catch (const std::exception& error) {
    diagnostics.Write("\n Error: " + std::string(error.what()) + "\n");
  }
  return kExitError;
}

// First form: the assembly goes to a temporary file beside the output, renamed over it only
// when the compilation succeeded, so a failed compilation leaves an earlier output as it was.
int CompileToFile(const std::string& source, const std::string& output, bool optimize) {
  if (IsSameFile(source, output)) {
    PrintError("zlc: " + output + " is the source file itself; it is left as it is\n");
    return kExitError;
  }
  AtomicFile file;
  std::string reason;
  if (!file.Open(output, &reason)) {
    PrintError("zlc: cannot write " + output + ": " + reason + "\n");
    return kExitError;
  }
  int status = CompileInto(source, file.Stream(), optimize);
  if (status != kExitOk) return status;  // the temporary file goes with `file`
  if (!file.Commit(&reason)) {
    PrintError("zlc: cannot write " + output + ": " + reason + "\n");
    return kExitError;
  }
  return kExitOk;
}

// "-" form: the assembly streams to standard output as it is compiled.
int CompileToStandardOutput(const std::string& source, bool optimize) {
  int status = CompileInto(source, stdout, optimize);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    PrintError("zlc: cannot write the standard output\n");
    return kExitError;
  }
  return status;
}

}  // namespace

std::string OutputNameOf(const std::string& sourceName) {
  size_t dot = sourceName.rfind('.');
  std::string stem = dot != std::string::npos && dot != 0 ? sourceName.substr(0, dot) : sourceName;
  return stem + ".zka";
}

// A leading "-O" selects the optimizing code generator for either form.
int RunZlc(const std::vector<std::string>& allArguments) {
  if (allArguments.empty()) {
    PrintUsage();
    return kExitOk;
  }
  bool optimize = allArguments[0] == "-O";
  std::vector<std::string> arguments(allArguments.begin() + (optimize ? 1 : 0), allArguments.end());
  if (arguments.size() == 1 && !IsOption(arguments[0])) {
    const std::string& source = arguments[0];
    std::string output = OutputNameOf(source);
    Print(kZlcBanner);
    Print("     Source File : " + source + "\n");
    Print("     Assembly File : " + output + "\n");
    if (CompileToFile(source, output, optimize) != kExitOk) return kExitError;
    Print("\n");
    return kExitOk;
  }
  if (arguments.size() == 2 && arguments[0] == "-" && !IsOption(arguments[1])) {
    return CompileToStandardOutput(arguments[1], optimize);
  }
  PrintUsage();
  return kExitUsage;
}

}  // namespace zelk
