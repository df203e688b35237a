#include "compiler/frontend/driver.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

#include "common/atomic_file.h"
#include "compiler/frontend/compiler.h"
#include "compiler/frontend/standard_library.h"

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

// zlc --help: the usage text, then what the forms do, the options and the exit statuses.
void PrintHelp() {
  PrintUsage();
  Print(R"(
Compiles a Zelk source (and the files it imports) to assembly text. The first form writes
it to the source name with its last extension replaced by .zka, and the source map to
that name with .map appended; the second form prints it on standard output.

options (before the file name, each at most once):
  -O             compile with the optimizing code generator
  --format=gnu   report errors, warnings and hints as FILE:LINE:COLUMN: lines
  --help         show this text (alone on the command line)
  --version      show the version (alone on the command line)

exit status:
  0  compiled (warnings never change the status), or the usage text asked for
  1  a source or import cannot be read, a compile error, or an output cannot be written
  2  a wrong command line
)");
}

bool IsOption(const std::string& argument) { return !argument.empty() && argument[0] == '-'; }

// The leading options: -O (optimizing code generator) and --format=gnu (one-line errors).
struct Settings {
  bool optimize = false;
  bool lineFormat = false;
};

// Compiles into `output` with diagnostics going straight to standard error; the exit status.
// The compiler flushes the lines written so far before it reports an error, and its
// destructor flushes the rest, so every line written before a failure reaches `output`.
// mapText, when given, receives the source map of a successful compilation.
int CompileInto(const std::string& source, std::FILE* output, const Settings& settings,
                std::string* mapText = nullptr) {
  DiagnosticSink diagnostics(stderr);
  try {
    Compiler compiler(SourceFiles(), diagnostics, settings.optimize);
    compiler.SetLineFormat(settings.lineFormat);
    compiler.SetLibraryDirectory(StandardLibraryDirectory());
    if (compiler.Compile(source, output) != CompileStatus::Ok) return kExitError;
    if (mapText != nullptr) *mapText = compiler.LineMap().Format();
    return kExitOk;
  } catch (const std::bad_alloc&) {
    diagnostics.Write("\n Error: out of memory\n");
  } catch (const std::exception& error) {
    diagnostics.Write("\n Error: " + std::string(error.what()) + "\n");
  }
  return kExitError;
}

// The source map beside the assembly, replaced atomically; a failure is only a warning, as
// the assembly itself is complete.
void WriteSourceMap(const std::string& path, const std::string& text) {
  AtomicFile file;
  std::string reason;
  if (file.Open(path, &reason)) {
    std::fwrite(text.data(), 1, text.size(), file.Stream());
    if (file.Commit(&reason)) return;
  }
  PrintError("zlc: warning: cannot write " + path + ": " + reason + "\n");
}

// First form: the assembly goes to a temporary file beside the output, renamed over it only
// when the compilation succeeded, so a failed compilation leaves an earlier output as it was.
int CompileToFile(const std::string& source, const std::string& output, const Settings& settings) {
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
  std::string mapText;
  int status = CompileInto(source, file.Stream(), settings, &mapText);
  if (status != kExitOk) return status;  // the temporary file goes with `file`
  if (!file.Commit(&reason)) {
    PrintError("zlc: cannot write " + output + ": " + reason + "\n");
    return kExitError;
  }
  WriteSourceMap(SourceMapPathOf(output), mapText);
  return kExitOk;
}

// "-" form: the assembly streams to standard output as it is compiled.
int CompileToStandardOutput(const std::string& source, const Settings& settings) {
  int status = CompileInto(source, stdout, settings);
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

// Leading "-O" and "--format=gnu" options apply to either form.
int RunZlc(const std::vector<std::string>& allArguments) {
  if (allArguments.empty()) {
    PrintUsage();
    return kExitOk;
  }
  if (allArguments.size() == 1 && allArguments[0] == "--help") {
    PrintHelp();
    return kExitOk;
  }
  if (allArguments.size() == 1 && allArguments[0] == "--version") {
    Print(VersionText("zlc"));
    return kExitOk;
  }
  Settings settings;
  size_t first = 0;
  for (; first < allArguments.size(); ++first) {
    if (allArguments[first] == "-O" && !settings.optimize) {
      settings.optimize = true;
    } else if (allArguments[first] == "--format=gnu" && !settings.lineFormat) {
      settings.lineFormat = true;
    } else {
      break;
    }
  }
  std::vector<std::string> arguments(allArguments.begin() + static_cast<std::ptrdiff_t>(first), allArguments.end());
  if (arguments.size() == 1 && !IsOption(arguments[0])) {
    const std::string& source = arguments[0];
    std::string output = OutputNameOf(source);
    Print(kZlcBanner);
    Print("     Source File : " + source + "\n");
    Print("     Assembly File : " + output + "\n");
    if (CompileToFile(source, output, settings) != kExitOk) return kExitError;
    Print("\n");
    return kExitOk;
  }
  if (arguments.size() == 2 && arguments[0] == "-" && !IsOption(arguments[1])) {
    return CompileToStandardOutput(arguments[1], settings);
  }
  PrintUsage();
  return kExitUsage;
}

}  // namespace zelk
