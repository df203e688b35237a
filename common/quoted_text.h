// Text read from a file, made safe to show inside a message. A message that quotes a line of
// a file that is not text (a binary given by mistake) would otherwise send its control bytes to
// the terminal or the text window: escape sequences that recolour, move or clear the screen.
//
// Text is shown exactly as it stands: printable ASCII, tabs and well-formed UTF-8 (other than
// its control characters). Anything else marks the text as not text: each byte that is not
// printable is then written \xHH (two lower-case hexadecimal digits) and the result is cut to
// kQuotedTextLength characters followed by "...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk {

// The longest quotation of text that is not text, in characters, before the "...".
inline constexpr size_t kQuotedTextLength = 60;

// True when every byte of text is shown as it stands.
bool IsPrintableText(std::string_view text);

// The text itself when it is printable, otherwise its escaped and shortened form.
std::string QuoteFileText(std::string_view text);

// A quoted line with the column (0-based, in the quoted text) where byte `focus` of the line
// begins, for a caret drawn under it. The focus is always inside the quotation: a line cut short
// keeps at least the bytes up to the focus. A focus at or past the end maps past the quotation.
struct QuotedLine {
  std::string text;
  size_t focusColumn = 0;
};
QuotedLine QuoteFileLine(std::string_view line, size_t focus);

}  // namespace zelk
