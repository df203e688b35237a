// Quoting file text inside messages: text stays exactly as it is, anything else is escaped and
// cut, and a caret's column follows the escaping.
#include <gtest/gtest.h>

#include <string>

#include "common/quoted_text.h"

namespace zelk {
namespace {

TEST(QuotedText, TextStaysExactlyAsItIs) {
  const std::string cases[] = {
      "",
      "  LOAD    R1  5",
      "\tindented\twith tabs",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",  // two-, three- and four-byte UTF-8
      std::string(300, 'x'),                      // long text is not cut
  };
  for (const std::string& text : cases) {
    EXPECT_TRUE(IsPrintableText(text)) << text;
    EXPECT_EQ(QuoteFileText(text), text);
    QuotedLine line = QuoteFileLine(text, 7);
    EXPECT_EQ(line.text, text);
    EXPECT_EQ(line.focusColumn, 7u);
  }
}

TEST(QuotedText, BytesThatAreNotTextAreEscaped) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"del\x7f", "del\\x7f"},
      {"\r\n", "\\x0d\\x0a"},
      {"latin-1 caf\xe9", "latin-1 caf\\xe9"},          // not UTF-8
      {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},                   // U+009B, a control character
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},                  // a sequence cut short
      {"\x1b mixed \xc3\xa9\t", "\\x1b mixed \xc3\xa9\t"},  // the text around stays
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsPrintableText(c.text)) << c.quoted;
    EXPECT_EQ(QuoteFileText(c.text), c.quoted);
  }
}

TEST(QuotedText, TextThatIsNotTextIsCutToAReadableLength) {
  std::string binary(255, '\x01');
  std::string escapes;
  for (size_t i = 0; i < kQuotedTextLength / 4; ++i) escapes += "\\x01";
  EXPECT_EQ(QuoteFileText(binary), escapes + "...");
  // A cut never splits an escape or a character.
  std::string mixed = "\x1b" + std::string(100, 'a') + "\xc3\xa9";
  EXPECT_EQ(QuoteFileText(mixed), "\\x1b" + std::string(kQuotedTextLength - 4, 'a') + "...");
  std::string accents = "\x1b";
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  std::string cut = QuoteFileText(accents);
  EXPECT_EQ(cut.size() % 2, 1u);  // "\x1b" (4) + whole two-byte characters + "..." (3)
  EXPECT_TRUE(cut.ends_with("\xc3\xa9..."));
}

TEST(QuotedText, TheFocusFollowsTheEscapes) {
  // The focus is byte 2 of the line ('['), after the four characters of "\x1b".
  QuotedLine line = QuoteFileLine("\x1b\x1b[31m", 2);
  EXPECT_EQ(line.text, "\\x1b\\x1b[31m");
  EXPECT_EQ(line.focusColumn, 8u);
  // A focus far into a long line keeps the line going up to it.
  std::string binary = std::string(200, '\x02') + "X" + std::string(50, '\x02');
  QuotedLine far = QuoteFileLine(binary, 200);
  EXPECT_EQ(far.focusColumn, 800u);
  EXPECT_EQ(far.text.substr(800, 1), "X");
  EXPECT_TRUE(far.text.ends_with("X..."));
  // A focus at the end maps past the quotation.
  QuotedLine end = QuoteFileLine("\x1b", 1);
  EXPECT_EQ(end.focusColumn, 4u);
}

}  // namespace
}  // namespace zelk
