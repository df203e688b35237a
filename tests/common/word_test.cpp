// Word fields, text packing and register names.
#include <gtest/gtest.h>

#include "common/word.h"

namespace zelk {
namespace {

TEST(Word, EncodeAndDecodeFields) {
  EXPECT_EQ(Encode(0x10, R2, R1, 0), static_cast<int32_t>(0x10A90000));
  EXPECT_EQ(EncodeAddress(0x20, 1000), 0x200003E8);
  EXPECT_EQ(EncodeAddress(0x30, -1), 0x30FFFFFF);  // only bits 23-0 are used
  DecodedWord w = Decode(static_cast<int32_t>(0xF3A9FFFDu));
  EXPECT_EQ(w.group, 0xF);
  EXPECT_EQ(w.type, 0x3);
  EXPECT_EQ(w.rb, 0xA);
  EXPECT_EQ(w.ra, 0x9);
  EXPECT_EQ(w.imm16, 0xFFFD);
  EXPECT_EQ(w.Imm8(), -3);
  EXPECT_EQ(w.addr24, 0xA9FFFD);
  EXPECT_EQ(w.Opcode(), 0xF3);
}

TEST(Word, PackTextAddsTheTerminatingZero) {
  struct Case {
    const char* text;
    std::vector<int32_t> words;
  };
  const Case cases[] = {
      {"", {0}},
      {"abc", {0x00636261}},
      {"abcd", {0x64636261, 0}},               // 4 bytes need a second word for the zero
      {"Hello", {0x6C6C6548, 0x0000006F}},     // 5 bytes: 2 words
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackText(c.text), c.words) << c.text;
    EXPECT_EQ(UnpackText(c.words.data(), c.words.size()), c.text);
  }
  const int32_t unterminated[] = {0x64636261};
  EXPECT_EQ(UnpackText(unterminated, 1), "abcd");  // stops at the end of the words given
  EXPECT_EQ(PackText("\xff").front(), 0xff);       // bytes above 127 are not sign-extended
}

TEST(Word, RegisterNames) {
  for (int r = 1; r <= 14; ++r) EXPECT_EQ(RegisterNumber(RegisterName(r)), r);
  EXPECT_EQ(RegisterName(0), "");
  EXPECT_EQ(RegisterName(15), "");
  EXPECT_EQ(RegisterName(99), "");
  EXPECT_EQ(RegisterNumber("R7"), -1);
  EXPECT_EQ(RegisterNumber(""), -1);
  EXPECT_EQ(RegisterNumber("R1"), 9);
  EXPECT_EQ(RegisterNumber("RB"), 8);
}

}  // namespace
}  // namespace zelk
