// Arbitrary text into the assembler: it must never crash, hang or grow without bound, and
// what it accepts must list and disassemble within the program's words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assembler/assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zelk::AsmOptions options;
  options.listing = true;
  zelk::AsmResult result = zelk::Assemble(text, "fuzz.zka", options);
  if (!result.ok) {
    if (!result.words.empty() || result.error.line < 1 || result.error.column < 1) std::abort();
    (void)result.error.Format();
    return 0;
  }
  if (result.words.empty() || result.words.size() > static_cast<size_t>(zelk::kMaxProgramWords)) std::abort();
  // The output grows at most linearly with the input (a text packs 4 bytes a word, the largest
  // fixed instruction has 4 words for a few bytes of text).
  if (result.words.size() > size + 16) std::abort();
  std::string line;
  for (int32_t address = 0; address < static_cast<int32_t>(result.words.size());) {
    int32_t next = zelk::Disassemble(result.words, address, line);
    if (next <= address) std::abort();
    address = next;
  }
  (void)zelk::FormatListing(result);
  (void)zelk::FormatZkx(result.words);
  return 0;
}
