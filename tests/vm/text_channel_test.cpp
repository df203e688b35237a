// The text channel's line rules over a memo that records its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/vm/text_channel.h"
#include "tests/vm/vm_fakes.h"

namespace zelk {
namespace {

class TextChannelTest : public ::testing::Test {
 protected:
  RecordingMemo memo;
  cTextChannel text{memo};
};

TEST_F(TextChannelTest, WriteTextDropsWholeTextThatWouldReach255) {
  text.WriteText(std::string(200, 'a'));
  text.WriteText(std::string(60, 'b'));
  EXPECT_EQ(memo.lines, (std::vector<std::string>{std::string(200, 'a')}));
  text.WriteText(std::string(54, 'c'));  // 254 characters: still below 255
  EXPECT_EQ(text.CurrentLine().size(), 254u);
  text.WriteCText(std::string("d\0e", 3));  // 255 would be reached: dropped
  EXPECT_EQ(text.CurrentLine().size(), 254u);
}

TEST_F(TextChannelTest, NumbersAndCTextAppendToTheCurrentLine) {
  text.WriteNumber(-42);
  text.WriteCText(std::string("ab\0cd", 5));
  text.WriteNumber(INT32_MIN);
  EXPECT_EQ(memo.lines, (std::vector<std::string>{"-42ab-2147483648"}));
}

TEST_F(TextChannelTest, PutCharRules) {
  text.PutChar('A');
  text.PutChar(9);
  text.PutChar(10);  // line feed does nothing
  text.PutChar(200);
  text.PutChar(13);
  text.PutChar('B');
  EXPECT_EQ(memo.lines, (std::vector<std::string>{"A\t\xC8", "B"}));
  text.PutChar(18);  // blanks the line; next text starts at its beginning
  text.PutChar('C');
  EXPECT_EQ(memo.lines.back(), "C");
  text.PutChar(12);  // clears the window
  text.WriteText("D");
  EXPECT_EQ(memo.lines, (std::vector<std::string>{"D"}));
  EXPECT_EQ(text.CurrentIndex(), 0);
}

TEST_F(TextChannelTest, PutCharStopsAt254EvenForControlCodes) {
  text.WriteText(std::string(253, 'x'));
  text.PutChar('A');
  EXPECT_EQ(text.CurrentLine().size(), 254u);
  text.PutChar('B');
  text.PutChar(13);
  text.PutChar(12);
  EXPECT_EQ(memo.lines.size(), 1u);
  EXPECT_EQ(text.CurrentLine().size(), 254u);
  text.NewLine();  // the run control's new line still works
  EXPECT_EQ(memo.lines.size(), 2u);
  EXPECT_EQ(text.CurrentIndex(), 1);
}

TEST_F(TextChannelTest, NewLineWritesBelowEarlierOutput) {
  memo.lines = {"earlier run", "last"};
  text.NewLine();
  text.WriteText("x");
  EXPECT_EQ(memo.lines, (std::vector<std::string>{"earlier run", "last", "x"}));
}

}  // namespace
}  // namespace zelk
