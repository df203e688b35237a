/*
 * Helpers shared across the program: the handler behind failed checks, text lookups in the
 * instruction table, text packed four bytes per word, and the mapping between register names and
 * numbers.
 */
#include <cstdio>
#include <cstdlib>

#include "common/check.h"
#include "common/instructions.h"
#include "common/word.h"

namespace zelk {

// The flush comes before abort, which skips the usual stdio cleanup.
void CheckFailed(const char* file, int line, const char* condition, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, condition, what);
  std::fflush(stderr);
  std::abort();
}

const InstructionInfo* FindByMnemonic(std::string_view mnemonic) {
  for (const auto& row : kInstructions)
    if (row.mnemonic == mnemonic) return &row;
  return nullptr;
}

const InstructionInfo* FindBySourceName(std::string_view sourceName) {
  for (const auto& row : kInstructions)
    if (row.sourceName == sourceName) return &row;
  return nullptr;
}

// Byte i goes into word i / 4 at bit 8 * (i % 4), and size / 4 + 1 words always leave a zero byte
// after the text: "abcd" takes two words, the second one 0.
std::vector<int32_t> PackText(std::string_view text) {
  std::vector<int32_t> words(text.size() / 4 + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t byte = static_cast<unsigned char>(text[i]);
    words[i / 4] = static_cast<int32_t>(static_cast<uint32_t>(words[i / 4]) | byte << (8 * (i % 4)));
  }
  return words;
}

std::string UnpackText(const int32_t* words, size_t count) {
  std::string text;
  for (size_t w = 0; w < count; ++w) {
    uint32_t word = static_cast<uint32_t>(words[w]);
    for (int b = 0; b < 4; ++b) {
      char c = static_cast<char>((word >> (8 * b)) & 0xff);
      if (c == 0) return text;
      text.push_back(c);
    }
  }
  return text;
}

namespace {
constexpr std::string_view kRegisterNames[16] = {"",   "RQ", "RL", "RX", "RY", "RZ", "RH", "RP",
                                                  "RB", "R1", "R2", "R3", "R4", "R5", "R6", ""};
}

std::string_view RegisterName(int r) { return r >= 0 && r < 16 ? kRegisterNames[r] : std::string_view{}; }

// Numbers 0 and 15 have empty names and are not searched, so an empty or unknown name gives -1.
int RegisterNumber(std::string_view name) {
  for (int r = 1; r < 15; ++r)
    if (kRegisterNames[r] == name) return r;
  return -1;
}

}  // namespace zelk
