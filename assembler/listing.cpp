// The listing of an assembly: address (decimal, as in the run-time error report), words (hex),
// disassembly and source, one row per line.
#include <cstdio>
#include <string>

#include "assembler/assembler.h"

namespace zelk {
namespace {

constexpr size_t kWordsPerRow = 3;
constexpr size_t kWordsWidth = kWordsPerRow * 9 - 1;  // "XXXXXXXX XXXXXXXX XXXXXXXX"
constexpr size_t kDisassemblyWidth = 24;

std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

void PadTo(std::string& text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

// Address and up to three words starting at words[first].
std::string WordsRow(int32_t address, const std::vector<int32_t>& words, size_t first) {
  char number[16];
  std::snprintf(number, sizeof number, "%7lld", static_cast<long long>(address) + static_cast<long long>(first));
  std::string row = std::string(number) + "  ";
  std::string column;
  for (size_t i = first; i < words.size() && i < first + kWordsPerRow; ++i) {
    if (i > first) column += ' ';
    column += Hex(static_cast<uint32_t>(words[i]), 8);
  }
  PadTo(column, kWordsWidth);
  return row + column;
}

void TrimRight(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

std::string FormatListing(const AsmResult& result) {
  std::string out;
  std::string disassembly;
  for (const AsmListingLine& line : result.listing) {
    std::string row = WordsRow(line.address, line.words, 0) + "  ";
    disassembly.clear();
    if (!line.words.empty()) Disassemble(line.words, 0, disassembly);
    PadTo(disassembly, kDisassemblyWidth);
    row += disassembly + "  " + line.source;
    TrimRight(row);
    out += row + "\n";
    for (size_t first = kWordsPerRow; first < line.words.size(); first += kWordsPerRow) {
      std::string more = WordsRow(line.address, line.words, first);
      TrimRight(more);
      out += more + "\n";
    }
  }
  return out;
}

}  // namespace zelk
