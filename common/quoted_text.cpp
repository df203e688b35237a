#include "common/quoted_text.h"

#include <cstdint>

namespace zelk {
namespace {

// The length of the printable unit at text[i]: 1 for printable ASCII and tab, 2 to 4 for a
// well-formed UTF-8 sequence of a character that is not a control character; 0 when the byte
// is not printable.
size_t PrintableUnit(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : uint8_t{0}; };
  const uint8_t lead = byte(i);
  if ((lead >= 0x20 && lead < 0x7f) || lead == '\t') return 1;
  const auto continuation = [&](size_t k, uint8_t low = 0x80, uint8_t high = 0xbf) {
    return byte(k) >= low && byte(k) <= high;
  };
  if (lead >= 0xc2 && lead <= 0xdf) {
    // U+0080 to U+009F are the C1 control characters.
    if (lead == 0xc2 && byte(i + 1) < 0xa0) return 0;
    return continuation(i + 1) ? 2 : 0;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    const uint8_t low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
    const uint8_t high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    return continuation(i + 1, low, high) && continuation(i + 2) ? 3 : 0;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    const uint8_t low = lead == 0xf0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
    return continuation(i + 1, low, high) && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
  }
  return 0;
}

}  // namespace

bool IsPrintableText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t unit = PrintableUnit(text, i);
    if (unit == 0) return false;
    i += unit;
  }
  return true;
}

QuotedLine QuoteFileLine(std::string_view line, size_t focus) {
  if (IsPrintableText(line)) return {std::string(line), focus};
  static constexpr char kHex[] = "0123456789abcdef";
  QuotedLine quoted;
  quoted.focusColumn = std::string::npos;
  size_t i = 0;
  while (i < line.size()) {
    size_t unit = PrintableUnit(line, i);
    size_t width = unit == 0 ? 4 : unit;
    bool focusPassed = quoted.focusColumn != std::string::npos || focus < i;
    if (quoted.text.size() + width > kQuotedTextLength && (focusPassed || focus >= line.size())) break;
    if (focus >= i && focus < i + (unit == 0 ? 1 : unit)) quoted.focusColumn = quoted.text.size();
    if (unit == 0) {
      const auto byte = static_cast<uint8_t>(line[i]);
      quoted.text += "\\x";
      quoted.text += kHex[byte >> 4];
      quoted.text += kHex[byte & 15];
      i += 1;
    } else {
      quoted.text.append(line.substr(i, unit));
      i += unit;
    }
  }
  if (i < line.size()) quoted.text += "...";
  if (quoted.focusColumn == std::string::npos) quoted.focusColumn = quoted.text.size();
  return quoted;
}

std::string QuoteFileText(std::string_view text) {
  if (IsPrintableText(text)) return std::string(text);
  return QuoteFileLine(text, text.size()).text;
}

}  // namespace zelk
