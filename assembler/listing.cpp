// The listing of an assembly: address (decimal, as in the run-time error report), words (hex),
// disassembly and source, one row per line.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "assembler/assembler.h"

namespace zelk {
namespace {

// A row holds at most three words; the words of a longer instruction go on further rows that show
// only an address and words.
constexpr size_t kWordsPerRow = 3;
// Each word takes eight hex digits plus one separating space, less the space after the last: 3 * 9
// - 1 = 26 columns.
constexpr size_t kWordsWidth = kWordsPerRow * 9 - 1;  // "XXXXXXXX XXXXXXXX XXXXXXXX"
// The disassembly is padded to this width so that the source column lines up; longer text pushes
// the source to the right.
constexpr size_t kDisassemblyWidth = 24;

// The width comes from `digits` through the `*` in the format, and the value is zero-padded in
// capitals, so Hex(255, 8) gives "000000FF"; callers pass negative words cast to uint32_t, so -1
// gives "FFFFFFFF".
std::string Hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// Only widens: text already at or past `width` is left as it is, never cut.
void PadTo(std::string& text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

// Address and up to three words starting at words[first].
std::string WordsRow(int32_t address, const std::vector<int32_t>& words, size_t first) {
  char number[16];
  // The shown address is the line's address plus the index of the row's first word, so a
  // seven-word line at 100 shows 100, 103 and 106; the sum is made in long long so it cannot
  // overflow int32_t.
  std::snprintf(number, sizeof number, "%7lld", static_cast<long long>(address) + static_cast<long long>(first));
  std::string row = std::string(number) + "  ";
  std::string column;
  for (size_t i = first; i < words.size() && i < first + kWordsPerRow; ++i) {
    if (i > first) column += ' ';
    column += Hex(static_cast<uint32_t>(words[i]), 8);
  }
  // The words column is padded to full width even with fewer than three words, so the disassembly
  // after it starts in the same column on every row.
  PadTo(column, kWordsWidth);
  return row + column;
}

void TrimRight(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The lines of the source files a listing names, each file read once.
class SourceTexts {
 public:
  // The whole file is read on the first request and kept; a file that cannot be opened is stored
  // as no lines, so every request for it returns empty and it is not read again. `number` counts
  // from 1, and a number out of range gives an empty string.
  std::string Line(const std::string& file, int number) {
    auto found = files_.find(file);
    if (found == files_.end()) {
      std::vector<std::string> lines;
      std::ifstream in(file, std::ios::binary);
      for (std::string text; in && std::getline(in, text);) {
        // Drops the carriage return of CRLF line ends so that text read in binary mode matches.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back(std::move(text));
      }
      found = files_.emplace(file, std::move(lines)).first;
    }
    const std::vector<std::string>& lines = found->second;
    if (number < 1 || static_cast<size_t>(number) > lines.size()) return {};
    std::string text = lines[static_cast<size_t>(number) - 1];
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start);
  }

 private:
  std::map<std::string, std::vector<std::string>> files_;
};

}  // namespace

// Only listing lines that produce words get an entry, keyed by their address; a line the map does
// not know gets a default SourcePlace rather than being skipped.
SourceMap AddressMapOf(const SourceMap& lines, const AsmResult& result) {
  SourceMap map(SourceMap::Keys::CodeAddresses);
  for (const AsmListingLine& line : result.listing) {
    if (line.words.empty()) continue;
    const SourcePlace* place = lines.Find(line.line);
    map.Add(line.address, place != nullptr ? *place : SourcePlace{});
  }
  return map;
}

std::string FormatListing(const AsmResult& result, const SourceMap* lines) {
  std::string out;
  std::string disassembly;
  SourceTexts texts;
  // The last place given a header: a header is written only when the place changes, and lines with
  // no place leave it unchanged.
  const SourcePlace* shown = nullptr;
  for (const AsmListingLine& line : result.listing) {
    const SourcePlace* place = lines != nullptr ? lines->Find(line.line) : nullptr;
    if (place != nullptr && (shown == nullptr || !(*place == *shown))) {
      std::string text = texts.Line(place->file, place->line);
      out += "; " + place->file + ":" + std::to_string(place->line) + " in " + place->owner + "." + place->method;
      // When the source text is empty (missing file, line out of range or blank line) the header
      // ends after the method name.
      out += text.empty() ? "\n" : ": " + text + "\n";
    }
    if (place != nullptr) shown = place;
    std::string row = WordsRow(line.address, line.words, 0) + "  ";
    disassembly.clear();
    // Lines without words, such as labels, get an all-blank disassembly column after the padding.
    if (!line.words.empty()) Disassemble(line.words, 0, disassembly);
    PadTo(disassembly, kDisassemblyWidth);
    row += disassembly + "  " + line.source;
    // Removes the padding left at the end when the line has no source text.
    TrimRight(row);
    out += row + "\n";
    // The words after the first three, three to a row; five words give one more row with words 3
    // and 4.
    for (size_t first = kWordsPerRow; first < line.words.size(); first += kWordsPerRow) {
      std::string more = WordsRow(line.address, line.words, first);
      TrimRight(more);
      out += more + "\n";
    }
  }
  return out;
}

}  // namespace zelk
