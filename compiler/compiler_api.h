// The compiler as a library: compiles a source file (and its imports) to assembly text in
// memory, with the same code and texts as zlc. Used by zelk-run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/source_map.h"
#include "compiler/frontend/diagnostics.h"
#include "compiler/frontend/standard_library.h"

namespace zelk {

struct CompileOutcome {
  enum class Status { Ok, CannotOpen, Error };
  Status status = Status::Error;
  std::string assembly;     // the .zka text (everything written before an error, too)
  std::string diagnostics;  // what zlc would print on standard error (" Cannot open file: ...",
                            // hexadecimal-number messages, warnings, the six-line error report
                            // and the hints after it), in the order written
  std::vector<DiagnosticNote> notes;  // the warnings and hints of `diagnostics`, as records
  SourceMap lines;                    // the source places of the .zka lines, when ok
  bool ok() const { return status == Status::Ok; }
};

// How to compile. optimize selects the optimizing code generator (zlc -O, docs/optimizer.md).
// libraryDirectory is the standard library folder, where an import that is not beside the
// importing file is looked for (the hosts pass StandardLibraryDirectory()); "" for none.
struct CompileOptions {
  bool optimize = false;
  std::string libraryDirectory;
};

CompileOutcome CompileFileToText(const std::string& sourcePath, const CompileOptions& options = {});

// Compiles sourcePath with every file (the source and its imports) taken from `files`, keyed
// by path with "/" separators; the disk is never read. Imports of other paths cannot be opened.
CompileOutcome CompileFilesToText(const std::string& sourcePath, const std::map<std::string, std::string>& files,
                                  const CompileOptions& options = {});

// Compiles source text held in memory, as a file named "main.zl" beside the given files.
CompileOutcome CompileTextToText(const std::string& sourceText, const std::map<std::string, std::string>& files = {},
                                 const CompileOptions& options = {});

}  // namespace zelk
