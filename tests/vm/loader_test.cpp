// The .zkx loader: line rules, hexadecimal conversion, capacity and error reporting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/vm/code.h"

namespace zelk {
namespace {

// Copies only the loaded words, which are the first Count() words of the block.
std::vector<int32_t> Words(const cCode& code) {
  return std::vector<int32_t>(code.Data(), code.Data() + code.Count());
}

// The name becomes the parameterized test's suffix, so it must be a valid identifier.
struct TextCase {
  const char* name;
  std::string text;
  LoadStatus status;
  std::vector<int32_t> words;
};

class LoaderText : public ::testing::TestWithParam<TextCase> {};

// Every case loads into a 16-word block. Failing cases expect no words at all, because a failed
// load clears the block.
TEST_P(LoaderText, LoadsAsTheLineRulesSay) {
  const TextCase& c = GetParam();
  cCode code(16);
  LoadResult r = code.LoadFromText(c.text);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(Words(code), c.words);
}

// One line longer than the 255 characters a line keeps.
const std::string k300Zeros(300, '0');

// Lines are hexadecimal with an optional lowercase 0x prefix and at most 8 significant digits.
// Leading blanks are allowed but trailing ones are not. Control bytes are removed anywhere before
// parsing, so "0\rx\t10" becomes 0x10 = 16. The explicit length 9 keeps the embedded NUL in the
// string.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderText,
    ::testing::Values(
        TextCase{"PrefixCaseAndBlanks", "0x1F\n1f\n  1F\n10\n", LoadStatus::Ok, {31, 31, 31, 16}},
        TextCase{"AllOnesIsMinusOne", "FFFFFFFF\n", LoadStatus::Ok, {-1}},
        TextCase{"MostNegative", "80000000\n", LoadStatus::Ok, {INT32_MIN}},
        TextCase{"LeadingZerosBeyondEightDigits", "000000001\n", LoadStatus::Ok, {1}},
        TextCase{"ControlBytesDroppedAnywhere", std::string("1\t2\r\n\x01" "3\x00" "4\n", 9), LoadStatus::Ok,
                 {0x12, 0x34}},
        TextCase{"ControlBytesSplitPrefix", "0\rx\t10\n", LoadStatus::Ok, {16}},
        TextCase{"EmptyAndControlOnlyLinesSkipped", "\n\r\n\t\n5\n\n", LoadStatus::Ok, {5}},
        TextCase{"LastLineWithoutLineFeed", "1\n2", LoadStatus::Ok, {1, 2}},
        TextCase{"LongLineKeepsFirst255", k300Zeros + "\n7\n", LoadStatus::Ok, {0, 7}},
        TextCase{"LongLineCutBeforeBadTail", std::string(255, '0') + "zz\n", LoadStatus::Ok, {0}},
        TextCase{"ZeroAlone", "0\n", LoadStatus::Ok, {0}},
        TextCase{"EmptyText", "", LoadStatus::Empty, {}},
        TextCase{"OnlyEmptyLines", "\n\r\n\n", LoadStatus::Empty, {}},
        TextCase{"NineSignificantDigits", "100000000\n", LoadStatus::BadNumber, {}},
        TextCase{"MinusSign", "-1\n", LoadStatus::BadNumber, {}},
        TextCase{"CapitalX", "0X10\n", LoadStatus::BadNumber, {}},
        TextCase{"TrailingBlank", "10 \n", LoadStatus::BadNumber, {}},
        TextCase{"OnlyPrefix", "0x\n", LoadStatus::BadNumber, {}},
        TextCase{"OnlyBlanks", "   \n", LoadStatus::BadNumber, {}},
        TextCase{"NotHex", "1G\n", LoadStatus::BadNumber, {}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(Loader, ConversionErrorNamesTextAndLine) {
  cCode code(16);
  LoadResult r = code.LoadFromText("1\n\n2\n 0x12Q\r\n3\n");
  EXPECT_EQ(r.status, LoadStatus::BadNumber);
  EXPECT_EQ(r.offendingText, " 0x12Q");
  EXPECT_EQ(r.line, 4);
  EXPECT_EQ(code.Count(), 0);
  EXPECT_NE(DescribeLoadResult(r).find("\" 0x12Q\""), std::string::npos);
}

// A block of capacity 4 holds at most 3 words, because the count must stay below capacity.
// LoadWords follows the same limit and reports an empty list as Empty.
TEST(Loader, CountMustStayBelowCapacity) {
  cCode code(4);
  EXPECT_TRUE(code.LoadFromText("1\n2\n3\n").ok());
  EXPECT_EQ(code.Count(), 3);
  EXPECT_EQ(code.LoadFromText("1\n2\n3\n4\n").status, LoadStatus::TooLarge);
  EXPECT_EQ(code.Count(), 0);
  EXPECT_EQ(code.LoadWords({1, 2, 3, 4}).status, LoadStatus::TooLarge);
  EXPECT_EQ(code.LoadWords({}).status, LoadStatus::Empty);
  EXPECT_TRUE(code.LoadWords({7, 8, 9}).ok());
}

// With the default capacity, kDefaultCapacity - 1 words load, giving 1048575. One more word makes
// it TooLarge.
TEST(Loader, RealCapacityHoldsOneWordLessThanTheBlock) {
  cCode code;
  std::string text;
  for (int i = 0; i < cCode::kDefaultCapacity - 1; ++i) text += "0\n";
  EXPECT_TRUE(code.LoadFromText(text).ok());
  EXPECT_EQ(code.Count(), 1048575);
  EXPECT_EQ(code.LoadFromText(text + "1\n").status, LoadStatus::TooLarge);
}

// A shorter load clears the words left by the previous one. Word returns 0 for any index outside
// the program, including negative ones.
TEST(Loader, WordsPastTheProgramReadZero) {
  cCode code(8);
  ASSERT_TRUE(code.LoadWords({1, 2, 3, 4, 5, 6}).ok());
  ASSERT_TRUE(code.LoadFromText("9\n").ok());
  EXPECT_EQ(code.Word(0), 9);
  EXPECT_EQ(code.Word(1), 0);
  EXPECT_EQ(code.Word(-1), 0);
  EXPECT_EQ(code.Word(1 << 24), 0);
  for (int i = 1; i < code.Capacity(); ++i) EXPECT_EQ(code.Data()[i], 0) << i;
  // A load that fails part way leaves no words behind either.
  EXPECT_FALSE(code.LoadFromText("1\n2\nxx\n").ok());
  for (int i = 0; i < code.Capacity(); ++i) EXPECT_EQ(code.Data()[i], 0) << i;
}

class LoaderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and test name make the directory unique per run and per test.
    dir_ = std::filesystem::temp_directory_path() /
           ("zelk_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path dir_;
};

// CRLF endings and a last line without a line feed are accepted from a file just as from text.
TEST_F(LoaderFile, ReadsFileWithCrLfAndNoFinalLineFeed) {
  cCode code(16);
  LoadResult r = code.LoadFromFile(Write("p.zkx", "0x20000003\r\n00000001\r\n1f"));
  ASSERT_TRUE(r.ok()) << DescribeLoadResult(r);
  EXPECT_EQ(Words(code), (std::vector<int32_t>{0x20000003, 1, 31}));
}

TEST_F(LoaderFile, MissingFileIsNotFound) {
  cCode code(16);
  ASSERT_TRUE(code.LoadFromText("5\n").ok());
  // A missing file also clears the words loaded before.
  EXPECT_EQ(code.LoadFromFile((dir_ / "absent.zkx").string()).status, LoadStatus::NotFound);
  EXPECT_EQ(code.Count(), 0);
}

TEST_F(LoaderFile, LinesSpanningBlocksAndHugeLines) {
  // A line that crosses the reader's block boundary, and a line far longer than a block.
  std::string text(262143, '\n');
  text += "12345678\n";
  text += std::string(600000, '0') + "\n" + "0xABC";
  cCode code(16);
  LoadResult r = code.LoadFromFile(Write("big.zkx", text));
  ASSERT_TRUE(r.ok()) << DescribeLoadResult(r);
  EXPECT_EQ(Words(code), (std::vector<int32_t>{0x12345678, 0, 0xABC}));
}

// After a failed load the reader has closed the file, so it can be removed and written again at
// once.
TEST_F(LoaderFile, BadLineReportsAndFileCanBeReplaced) {
  cCode code(16);
  std::string path = Write("bad.zkx", "1\n2\nhello\n");
  LoadResult r = code.LoadFromFile(path);
  EXPECT_EQ(r.status, LoadStatus::BadNumber);
  EXPECT_EQ(r.offendingText, "hello");
  EXPECT_EQ(r.line, 3);
  // The file was closed: it can be removed and written again at once.
  std::filesystem::remove(path);
  EXPECT_TRUE(code.LoadFromFile(Write("bad.zkx", "1\n")).ok());
}

}  // namespace
}  // namespace zelk
