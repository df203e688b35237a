/*
 * Checks the lexer, the source reader and the import stack on small inputs. Lex starts a
 * SourceReader over a string, calls NextToken until end of input, and records each token's code,
 * text and number along with the diagnostics. Tables of cases compare code sequences and
 * first-token numbers. Single tests pin down error messages, length caps, line and column
 * counting, nested imports over an in-memory file map, and the display texts of TokenName.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/frontend/source_reader.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

// Each call to NextToken adds one entry to every vector, so codes[i], texts[i] and numbers[i]
// always describe the same token.
struct Lexed {
  std::vector<int> codes;        // up to and including the first end of input
  std::vector<std::string> texts;  // token text after each token
  std::vector<int> numbers;        // number value after each token
  std::string diagnostics;
};

Lexed Lex(const std::string& text) {
  Lexed result;
  DiagnosticSink sink;
  SourceReader reader("t.zl", "", text);
  reader.Start();
  // The cap of 1000 calls ends the loop even if end of input never comes, so a stuck lexer fails
  // the comparison instead of hanging the test.
  for (int i = 0; i < 1000; ++i) {
    int code = reader.NextToken(sink);
    result.codes.push_back(code);
    result.texts.push_back(reader.TokenText());
    result.numbers.push_back(reader.NumberValue());
    if (code == kTokEndOfInput) break;
  }
  result.diagnostics = sink.Text();
  return result;
}

struct CodesCase {
  const char* source;
  std::vector<int> codes;  // without the final end of input
};

class LexerCodes : public ::testing::TestWithParam<CodesCase> {};

TEST_P(LexerCodes, ProducesTokenCodes) {
  std::vector<int> expected = GetParam().codes;
  expected.push_back(kTokEndOfInput);
  EXPECT_EQ(Lex(GetParam().source).codes, expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LexerCodes,
    ::testing::Values(
        CodesCase{"a//b\nc", {201, 201}},
        CodesCase{"x = 1; // note", {201, 23, 202, 9}},
        CodesCase{"a>>=b", {201, 31, 201}},
        CodesCase{"a>>>b", {201, 19, 34, 201}},
        CodesCase{"a=>b", {201, 23, 34, 201}},
        CodesCase{"/* a /* b */ c */", {201, 14, 15}},
        CodesCase{"a\tb", {201, 201}},
        CodesCase{"\xEF\xBB\xBFint", {105}},
        CodesCase{"R1 R7 r1 RQ RB R6", {308, 201, 201, 300, 307, 313}},
        CodesCase{"Forward forward sin Pause ADD", {0x10a0, 201, 0x101c, 0x1000, 0x1010}},
        CodesCase{"# $ @ \\ ` x", {201}},
        CodesCase{"1.5", {202, 10, 202}},
        CodesCase{"! != % %= & && &= * *= + ++ += - -- -=", {11, 41, 16, 24, 18, 38, 25, 14, 26, 12, 21, 27, 13, 22, 28}},
        CodesCase{"/ /= < << <<= <= = == > >> >>= >= ^ ^= | || |=",
                  {15, 29, 35, 20, 30, 37, 23, 40, 34, 19, 31, 36, 45, 32, 17, 39, 33}},
        CodesCase{"( ) [ ] { } , : ; . ? ~", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 44, 46}},
        CodesCase{"class extends import library final volatile asm", {120, 121, 123, 150, 135, 143, 151}},
        CodesCase{"a /* never closed", {201}},
        CodesCase{"a 'x", {201}},
        CodesCase{"\"abc", {204}}));

struct NumberCase {
  const char* source;
  int value;
};

class LexerNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LexerNumbers, FirstTokenValue) {
  Lexed lexed = Lex(GetParam().source);
  ASSERT_EQ(lexed.codes[0], kTokNumber) << GetParam().source;
  EXPECT_EQ(lexed.numbers[0], GetParam().value) << GetParam().source;
}

// Hex digits run past F by letter, so "0xG" is 16 and "0xZ" is 35. A character literal keeps only
// its first character and has no escapes: 'AB' is 65 and '\n' gives the backslash. 0xE9 is read as
// signed: 233 - 256 = -23. Decimals wrap modulo 2^32, so 4294967297 = 2^32 + 1 gives 1.
INSTANTIATE_TEST_SUITE_P(Cases, LexerNumbers,
                         ::testing::Values(NumberCase{"0x1F", 31}, NumberCase{"0XfF", 255}, NumberCase{"0xG", 16},
                                           NumberCase{"0xZ", 35}, NumberCase{"007", 7}, NumberCase{"0", 0},
                                           NumberCase{"'A'", 65}, NumberCase{"'AB'", 65}, NumberCase{"'\\n'", 92},
                                           NumberCase{"''", 39}, NumberCase{"'\xE9'", -23},
                                           NumberCase{"4294967297", 1}, NumberCase{"0xFFFFFFFF", -1}));

TEST(Lexer, MalformedHexadecimalNumberWritesMessageAndContinues) {
  Lexed lexed = Lex("0x ;");
  EXPECT_EQ(lexed.codes, (std::vector<int>{202, 9, 200}));
  EXPECT_EQ(lexed.numbers[0], 0);
  EXPECT_EQ(lexed.diagnostics, " Error:  Incorrect hexadecimal number format \n");
  EXPECT_EQ(Lex("0xG").diagnostics, "");
}

TEST(Lexer, StringLiteralIsCutByLineCommentAndContinuesOnNextLine) {
  Lexed lexed = Lex("\"a//b\nc\" x");
  ASSERT_EQ(lexed.codes, (std::vector<int>{204, 201, 200}));
  EXPECT_EQ(lexed.texts[0], "a  c");
}

TEST(Lexer, LongIdentifiersAndStringsKeepTheirFirst256Characters) {
  // A line holds at most 255 characters, so a whole line can be one identifier.
  Lexed word = Lex(std::string(255, 'a') + "\nb");
  EXPECT_EQ(word.texts[0], std::string(255, 'a'));
  EXPECT_EQ(word.codes[1], kTokIdentifier);
  // The string keeps 200 x's, one space for the line break and only 55 y's, 256 characters in all.
  // The rest is skipped up to the closing quote, so z still follows as a name.
  Lexed text = Lex("\"" + std::string(200, 'x') + "\n" + std::string(100, 'y') + "\" z");
  EXPECT_EQ(text.codes, (std::vector<int>{204, 201, 200}));
  EXPECT_EQ(text.texts[0], std::string(200, 'x') + " " + std::string(55, 'y'));
  // Under the cap each line break counts as one character: 200 + 1 + 40 + 1 + 4 = 246.
  EXPECT_EQ(Lex("\"" + std::string(200, 'x') + " " + std::string(40, 'y') + "\nmore\"").texts[0].size(), 246u);
}

TEST(Lexer, EndOfInputRepeats) {
  DiagnosticSink sink;
  SourceReader reader("t.zl", "", "x");
  reader.Start();
  EXPECT_EQ(reader.NextToken(sink), kTokIdentifier);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.NextToken(sink), kTokEndOfInput);
}

TEST(SourceReader, CountsEmptyLinesAndReadsCarriageReturnLinesAlike) {
  DiagnosticSink sink;
  SourceReader reader("t.zl", "", "\n\n\nclass x");
  reader.Start();
  EXPECT_EQ(reader.NextToken(sink), kTokClass);
  EXPECT_EQ(reader.LineNumber(), 4);
  Lexed crlf = Lex("a = 1;\r\nb\r\n\r\n");
  EXPECT_EQ(crlf.codes, Lex("a = 1;\nb\n\n").codes);
}

TEST(SourceReader, ColumnCountsTheLookaheadCharacter) {
  DiagnosticSink sink;
  SourceReader reader("t.zl", "", "  foo bar\nnext");
  reader.Start();
  EXPECT_EQ(reader.NextToken(sink), kTokIdentifier);
  EXPECT_EQ(reader.Column(), 6);  // "  foo" consumed plus the space after it
  EXPECT_EQ(reader.NextToken(sink), kTokIdentifier);
  EXPECT_EQ(reader.LineNumber(), 2);  // bar ended its line: the next line is loaded
  EXPECT_EQ(reader.ShownLine(), "next");
  EXPECT_EQ(reader.Column(), 0);
}

TEST(SourceReader, LineLongerThan255CharactersIsReported) {
  SourceReader reader("t.zl", "", std::string(256, 'a'));
  // Start already reads the first line, so a 256-character line throws there.
  EXPECT_THROW(reader.Start(), SourceLineTooLong);
  SourceReader fits("t.zl", "", std::string(255, 'a'));
  EXPECT_NO_THROW(fits.Start());
}

TEST(SourceStack, ImportEndContinuesInImportingFile) {
  std::map<std::string, std::string> files{{"main.zl", "a b"}, {"dir/lib.zl", "c"}};
  DiagnosticSink sink;
  SourceStack stack(SourceFiles(&files), sink);
  ASSERT_TRUE(stack.PushFile("main.zl"));
  EXPECT_EQ(stack.NextToken(), kTokIdentifier);
  ASSERT_TRUE(stack.PushFile("dir\\lib.zl"));
  EXPECT_EQ(stack.Current().Path(), "dir\\lib.zl");
  EXPECT_EQ(stack.NextToken(), kTokIdentifier);
  EXPECT_EQ(stack.Current().TokenText(), "c");
  // When the imported file runs out, the stack goes on in the importing file with b, and no
  // end-of-input token comes in between.
  EXPECT_EQ(stack.NextToken(), kTokIdentifier);
  EXPECT_EQ(stack.Current().TokenText(), "b");
  EXPECT_EQ(stack.NextToken(), kTokEndOfInput);
  EXPECT_EQ(stack.Current().Path(), "main.zl");
}

TEST(SourceStack, DirectoriesAccumulateAlongNestedImports) {
  std::map<std::string, std::string> files{{"d/main.zl", ""}, {"d/lib/x.zl", ""}, {"d/lib/sub/y.zl", "y"}};
  DiagnosticSink sink;
  SourceStack stack(SourceFiles(&files), sink);
  ASSERT_TRUE(stack.PushFile("d\\main.zl"));
  ASSERT_TRUE(stack.PushFile("lib\\x.zl"));
  ASSERT_TRUE(stack.PushFile("sub/y.zl"));
  EXPECT_EQ(stack.Current().Path(), "d\\lib\\sub/y.zl");
  EXPECT_FALSE(stack.PushFile("missing.zl"));
  EXPECT_EQ(sink.Text(), " Cannot open file: d\\lib\\sub/missing.zl\n");
  EXPECT_EQ(stack.LastFailure(), "d\\lib\\sub/missing.zl: No such file or directory");
}

TEST(SourceStack, EleventhNestedFileFailsSilently) {
  std::map<std::string, std::string> files{{"f.zl", "x"}};
  DiagnosticSink sink;
  SourceStack stack(SourceFiles(&files), sink);
  for (int i = 0; i < SourceStack::kMaxNestedFiles; ++i) ASSERT_TRUE(stack.PushFile("f.zl"));
  EXPECT_FALSE(stack.PushFile("f.zl"));
  EXPECT_EQ(sink.Text(), "");
  // The push beyond kMaxNestedFiles fails with only LastFailure set; nothing reaches the sink.
  EXPECT_EQ(stack.LastFailure(), "f.zl: more than 10 nested files");
}

TEST(TokenName, DisplayTexts) {
  EXPECT_EQ(TokenName(kTokAssign, "t", 0), "= ");
  EXPECT_EQ(TokenName(kTokEndOfInput, "t", 0), "[EOF]");
  EXPECT_EQ(TokenName(kTokIdentifier, "foo", 0), "foo");
  EXPECT_EQ(TokenName(kTokNumber, "t", -12), "-12");
  EXPECT_EQ(TokenName(kTokUShiftRightAssign, "t", 0), ">>>=");
  EXPECT_EQ(TokenName(kTokCharDisplay, "t", 0), "<chr>");
  EXPECT_EQ(TokenName(kTokWhile, "t", 0), "while");
  EXPECT_EQ(TokenName(0x10a0, "t", 0), "MOVF");
  EXPECT_EQ(TokenName(311, "t", 0), "R4");
  EXPECT_EQ(TokenName(207, "x", 0), "x");
  EXPECT_EQ(TokenName(213, "x", 0), "<unknown>");
  EXPECT_EQ(TokenName(116, "x", 0), "<unknown>");
  EXPECT_EQ(TokenName(0, "x", 0), "");
}

}  // namespace
}  // namespace zelk
