// The compiler as a library: compiles a source file (and its imports) to assembly text in
// memory, with the same code and texts as zlc. Used by zelk-run.
#pragma once

#include <string>

namespace zelk {

struct CompileOutcome {
  enum class Status { Ok, CannotOpen, Error };
  Status status = Status::Error;
  std::string assembly;     // the .zka text (everything written before an error, too)
  std::string diagnostics;  // what zlc would print on standard error (" Cannot open file: ...",
                            // hexadecimal-number messages, the six-line error report)
  bool ok() const { return status == Status::Ok; }
};

CompileOutcome CompileFileToText(const std::string& sourcePath);

}  // namespace zelk
