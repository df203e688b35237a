// The instruction table checked row by row against a hand-made transcription of the
// instruction tables and the library call table (instruction_set.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/instructions.h"

namespace zelk {
namespace {

// One transcription row: the file line for traces, the opcode parsed from hex, and five text
// fields compared against the table.
struct FixtureRow {
  int line;
  int opcode;
  std::string mnemonic;
  std::string source;
  std::string words;
  std::string kinds;
  std::string flags;
};

std::vector<FixtureRow> ReadFixture() {
  std::ifstream in(std::string(ZELK_SOURCE_DIR) + "/tests/common/instruction_set.txt");
  // An EXPECT rather than an ASSERT, since the function returns a value; a missing file yields no
  // rows, which the count check in the test then reports.
  EXPECT_TRUE(in) << "instruction_set.txt not found";
  std::vector<FixtureRow> rows;
  std::string text;
  // `line` counts every physical line, skipped ones included, so traces name the real file line.
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    FixtureRow row{line, 0, {}, {}, {}, {}, {}};
    std::string code;
    // Six whitespace-separated fields are read; anything after the sixth is ignored, and fewer
    // than six fail the check below.
    fields >> code >> row.mnemonic >> row.source >> row.words >> row.kinds >> row.flags;
    EXPECT_FALSE(fields.fail()) << "line " << line << ": " << text;
    // The opcode column is hex, e.g. "65" gives 0x65.
    row.opcode = std::stoi(code, nullptr, 16);
    rows.push_back(row);
  }
  return rows;
}

// The word count rule each operand form stands for.
std::string WordsOfForm(OperandForm form) {
  // Returns the fixture's notation for the words column; every form not listed is one word.
  switch (form) {
    case OperandForm::Calc:
    case OperandForm::Message: return "2ifRb0";
    case OperandForm::Motion: return "2ifRaRb0";
    case OperandForm::LoadMem:
    case OperandForm::NewProcess:
    case OperandForm::Note: return "2";
    case OperandForm::Words2: return "3";
    case OperandForm::Words3:
    case OperandForm::Child: return "4";
    case OperandForm::Text:
    case OperandForm::RegList: return "1+n";
    default: return "1";
  }
}

// The descriptor built from the transcribed kinds and flags, independently of the table code.
uint32_t ExpectedDescriptor(const FixtureRow& row) {
  uint32_t d = 0;
  int shift = 30;
  if (row.kinds != "none")
    for (char k : row.kinds) {
      // Each kind takes two bits from bit 31 downward, E=1, S=2, any other letter 3; e.g. "EC"
      // gives 0x40000000 | 0x30000000 = 0x70000000.
      d |= static_cast<uint32_t>(k == 'E' ? 1 : k == 'S' ? 2 : 3) << shift;
      shift -= 2;
    }
  // "R" sets bit 1 and "f0" sets bit 0; "none" leaves all argument bits clear.
  if (row.flags == "R") d |= 2;
  if (row.flags == "f0") d |= 1;
  return d;
}

TEST(InstructionTable, EveryRowMatchesTheTranscription) {
  std::vector<FixtureRow> rows = ReadFixture();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kInstructionCount));
  std::set<int> seen;
  for (const FixtureRow& row : rows) {
    SCOPED_TRACE("instruction_set.txt line " + std::to_string(row.line) + " " + row.mnemonic);
    // Distinct opcodes, each found in the table, with the row count equal to `kInstructionCount`,
    // tie the transcription to that many distinct table entries.
    EXPECT_TRUE(seen.insert(row.opcode).second) << "opcode listed twice";
    const InstructionInfo* info = FindByOpcode(static_cast<uint8_t>(row.opcode));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mnemonic, row.mnemonic);
    EXPECT_EQ(info->sourceName, row.source);
    EXPECT_EQ(info->Code(), 0x1000 + row.opcode);
    EXPECT_EQ(WordsOfForm(info->form), row.words);
    // A kinds column of "-" marks an instruction with no library call; the checks below apply only
    // to callable rows.
    EXPECT_EQ(info->Callable(), row.kinds != "-");
    if (row.kinds == "-") continue;
    // "none" is a callable row without arguments, stored as empty `callKinds`.
    EXPECT_EQ(info->callKinds, row.kinds == "none" ? "" : row.kinds);
    EXPECT_EQ(info->result, row.flags == "R");
    EXPECT_EQ(info->flag0, row.flags == "f0");
    EXPECT_EQ(info->CallDescriptor(), ExpectedDescriptor(row));
  }
}

TEST(InstructionTable, DescriptorBitLayout) {
  struct Case {
    const char* source;
    uint32_t descriptor;
  };
  // Hard-coded descriptors check the bit positions independently of `ExpectedDescriptor`, e.g. E
  // then 14 C gives 01 followed by 28 one bits, 0x7FFFFFFC.
  const Case cases[] = {
      {"atan", 0x50000000u},      // E E
      {"not", 0x50000002u},       // E E, result
      {"Mouse", 0x00000001u},     // no arguments, flag 0
      {"Receive", 0x00000002u},   // no arguments, result
      {"String", 0x80000000u},    // S
      {"Write", 0x80000001u},     // S, flag 0
      {"child", 0xFF000000u},     // C C C C
      {"DefPlane", 0x7FFFFFFCu},  // E then 14 C fills bits 31-2
      {"Stringm", 0x70000000u},   // E C
  };
  for (const Case& c : cases) {
    const InstructionInfo* info = FindBySourceName(c.source);
    ASSERT_NE(info, nullptr) << c.source;
    EXPECT_EQ(info->CallDescriptor(), c.descriptor) << c.source;
  }
}

TEST(InstructionTable, LookupsByTextAndOpcode) {
  EXPECT_EQ(FindByMnemonic("RECEIV")->opcode, 0x65);
  EXPECT_EQ(FindBySourceName("Forward")->opcode, 0xa0);
  // Both text lookups match case exactly.
  EXPECT_EQ(FindByMnemonic("receiv"), nullptr);  // mnemonics are upper-case in the table
  EXPECT_EQ(FindBySourceName("forward"), nullptr);
  // Each of these opcodes has no table entry, and looking it up returns null.
  for (int code : {0x02, 0x53, 0x70, 0x7f, 0x85, 0xf7})
    EXPECT_EQ(FindByOpcode(static_cast<uint8_t>(code)), nullptr) << code;
}

}  // namespace
}  // namespace zelk
