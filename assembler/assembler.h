// The assembler library: .zka assembly text to program words, with a listing.
// zkasm and zelk-run both use it, so a .zka file assembles the same way everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

struct AsmError {
  std::string file;
  int line = 0;    // 1-based
  int column = 0;  // 1-based
  std::string message;
  // "FILE:LINE:COLUMN: error: MESSAGE"
  std::string Format() const;
};

struct AsmListingLine {
  int32_t address = 0;
  std::vector<int32_t> words;  // the words this line produced (none for labels and comments)
  int line = 0;
  std::string source;
};

struct AsmResult {
  bool ok = false;
  std::vector<int32_t> words;  // the program, when ok
  AsmError error;              // the first error, when !ok
  std::vector<AsmListingLine> listing;  // filled when requested
};

struct AsmOptions {
  bool listing = false;
};

// Assembles the text of a .zka file; fileName is used in error messages only.
AsmResult Assemble(std::string_view text, const std::string& fileName, const AsmOptions& options = {});

}  // namespace zelk
