// The assembler library: .zka assembly text to program words, with a listing, the .zkx
// text form of the words, and a disassembler for one instruction at a time.
// zkasm and zelk-run both use it, so a .zka file assembles the same way everywhere.
// The accepted text and every operand mapping are described in docs/assembly.md.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/source_map.h"

namespace zelk {

// Largest program: the code image holds 2^20 words and a program must leave one free.
inline constexpr int32_t kMaxProgramWords = (1 << 20) - 1;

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

// The .zkx text of a program: one word per line, eight upper-case hexadecimal digits, "\n".
std::string FormatZkx(std::span<const int32_t> words);

// Disassembles the instruction at `address` of `code` into `out` (replacing its content) and
// returns the address of the next instruction. Never reads outside `code`: extra words
// missing at the end are shown as "?" and the returned address is then code.size().
// An address outside `code` gives an empty text and returns code.size().
int32_t Disassemble(std::span<const int32_t> code, int32_t address, std::string& out);

// The listing of an assembly made with AsmOptions::listing: one row per source line with the
// address, up to three words, the disassembly and the source text; further words of a long
// instruction on continuation rows (see docs/assembly.md).
// With `lines` (the compiler's map of the .zka lines), each run of rows from one source line
// is headed by a row "; FILE:LINE in OWNER.METHOD: TEXT" (TEXT when the source can be read).
std::string FormatListing(const AsmResult& result, const SourceMap* lines = nullptr);

// The code-address map of an assembly made with AsmOptions::listing, from the compiler's map
// of its .zka lines: each word maps to the source place of the line that produced it.
SourceMap AddressMapOf(const SourceMap& lines, const AsmResult& result);

}  // namespace zelk
