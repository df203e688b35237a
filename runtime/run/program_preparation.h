// Program preparation: turns a program path into what a run loads, without printing anything.
// A .zkx file is loaded by the job itself; a .zka file is assembled and a .zl source compiled
// and assembled in-process, with the same libraries as zkasm and zlc. Both hosts use it; every
// START of the desktop app prepares the file afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/source_map.h"
#include "runtime/vm/code.h"

namespace zelk {

class cJob;

struct PreparedProgram {
  enum class Status {
    kReady,          // words or a .zkx file to load
    kNotFound,       // the file cannot be read
    kCompileFailed,  // the compiler or the assembler reported an error (diagnostics)
  };
  enum class Kind { kZkxFile, kWords };

  Status status = Status::kNotFound;
  Kind kind = Kind::kZkxFile;
  std::string path;
  std::vector<int32_t> words;  // for kWords
  // For kCompileFailed: the report exactly as zlc or zkasm print it (with the compiler's
  // warnings before it and its hints after it), each line ending in "\n".
  std::string diagnostics;
  // For kReady from a .zl source: what the compiler wrote while compiling it (warnings, as zlc
  // prints them), each line ending in "\n"; the host shows it before the run. Empty otherwise.
  std::string warnings;
  // For kNotFound: why the file cannot be read ("no such file", "is a directory", ...).
  std::string problem;
  // Where the code came from in the .zl sources (by code address), when known: compiled here,
  // or NAME.zka.map / NAME.zkx.map beside the file. Null otherwise.
  std::shared_ptr<const SourceMap> sourceMap;

  bool ok() const { return status == Status::kReady; }
};

// The message of a program file that cannot be read or loaded.
inline constexpr const char* kFileNotFound = " File not found ";

// Why a file cannot be read as a program: "no such file", "is a directory", "cannot be read
// (REASON)"; empty when it can.
std::string DescribeUnreadableFile(const std::string& path);

// How .zl sources are compiled.
enum class CodeGeneration { kDefault, kOptimized };

// Reads, compiles and assembles as the extension asks (.zka, .zl; anything else is a .zkx file).
PreparedProgram PrepareProgram(const std::string& path, CodeGeneration generation = CodeGeneration::kDefault);
// The same with the standard library in libraryDirectory (a folder ending in "/") instead of the
// one found beside the running program: for hosts whose library is elsewhere (the browser's).
PreparedProgram PrepareProgram(const std::string& path, CodeGeneration generation, const std::string& libraryDirectory);

// Loads the prepared program into the job, whose first process exists.
LoadResult LoadIntoJob(const PreparedProgram& program, cJob& job);

}  // namespace zelk
