// The table of fused sequences against what comes from it: the decoder's choice (the longest
// sequence, every instruction found at its own word whatever the lengths before it), the
// code generators' output (every row is produced from the code it is meant for), the table in
// docs/interpreter.md and the debug dump of decoded slots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/run/program_preparation.h"
#include "runtime/vm/code.h"
#include "runtime/vm/decoded_code.h"
#include "tests/vm/fused_instances.h"

namespace zelk {
namespace {

using fused_test::I;
using fused_test::J;

std::vector<cSlot> Decoded(const std::vector<int32_t>& words, const FusedMask& rows = AllFusedRows()) {
  std::vector<int32_t> guarded = words;
  guarded.resize(words.size() + cCode::kGuardWords, 0);
  std::vector<cSlot> slots(guarded.size());
  DecodeCode(guarded.data(), static_cast<int32_t>(words.size()), slots.data(), rows);
  return slots;
}

// Whether row a begins with every instruction of row b.
bool BeginsWith(const FusedRow& a, const FusedRow& b) {
  if (a.length < b.length) return false;
  return std::equal(b.elements.begin(), b.elements.begin() + b.length, a.elements.begin());
}

// Every row, written with random operands at several words of a program, decodes to its own
// handler (or to a longer row that begins with it, when the code after it happens to go on
// that way), and the handler runs the words where the instructions were written: each
// instruction's length, one word or two, is known at every position of every row.
TEST(FusedDecoder, EveryRowDecodesFromItsInstructionsAtTheirWords) {
  std::mt19937 random(17);
  for (const FusedRow& row : kFusedRows) {
    for (int32_t start : {0, 1, 7}) {
      for (int trial = 0; trial < 8; ++trial) {
        const fused_test::Placed placed = fused_test::Place(row, random, start);
        const std::vector<cSlot> slots = Decoded(placed.words);
        const Handler h = slots[static_cast<size_t>(start)].op;
        ASSERT_TRUE(IsFused(h)) << row.name << " at " << start << " decodes to " << HandlerName(h);
        EXPECT_TRUE(BeginsWith(FusedRowOf(h), row)) << row.name << " decodes to " << HandlerName(h);
        std::array<int32_t, kMaxFusedLength> words{};
        const int n = FusedWordsAt(slots, start, words);
        ASSERT_GE(n, row.length) << row.name;
        for (int k = 0; k < row.length; ++k)
          EXPECT_EQ(words[static_cast<size_t>(k)], placed.positions[static_cast<size_t>(k)])
              << row.name << ", instruction " << k;
      }
    }
  }
}

// Only the first slot of a sequence changes: every other word keeps what a jump there runs.
TEST(FusedDecoder, WordsInsideASequenceKeepTheirOwnHandlers) {
  std::mt19937 random(5);
  FusedMask none{};
  for (const FusedRow& row : kFusedRows) {
    const fused_test::Placed placed = fused_test::Place(row, random, 0);
    const std::vector<cSlot> fused = Decoded(placed.words);
    const std::vector<cSlot> plain = Decoded(placed.words, none);
    for (size_t k = 1; k < placed.covered.size(); ++k) {
      const size_t at = static_cast<size_t>(placed.covered[k]);
      EXPECT_EQ(fused[at].x, plain[at].x) << row.name;
      EXPECT_EQ(fused[at].a, plain[at].a) << row.name;
      if (IsFused(fused[at].op)) {
        EXPECT_EQ(FusedRowOf(fused[at].op).elements[0], plain[at].op) << row.name << " word " << at;
      } else {
        EXPECT_EQ(fused[at].op, plain[at].op) << row.name << " word " << at;
      }
    }
  }
}

// Of two rows that both match, the longer one is chosen, whatever their order in the table;
// a row left out of the mask is never chosen.
TEST(FusedDecoder, TheLongestMatchingRowIsChosen) {
  std::mt19937 random(3);
  for (const FusedRow& longer : kFusedRows) {
    for (const FusedRow& shorter : kFusedRows) {
      if (&longer == &shorter || !BeginsWith(longer, shorter) || longer.length == shorter.length) continue;
      const fused_test::Placed placed = fused_test::Place(longer, random, 0);
      FusedMask both{};
      both[static_cast<size_t>(RowOf(longer.handler))] = true;
      both[static_cast<size_t>(RowOf(shorter.handler))] = true;
      EXPECT_EQ(Decoded(placed.words, both)[0].op, longer.handler) << longer.name << " over " << shorter.name;
      FusedMask onlyShorter{};
      onlyShorter[static_cast<size_t>(RowOf(shorter.handler))] = true;
      EXPECT_EQ(Decoded(placed.words, onlyShorter)[0].op, shorter.handler) << shorter.name;
    }
  }
}

// A row that takes the result of an earlier instruction is chosen only where the register
// fields show it: with the field naming another register, the code runs unfused or with
// another row.
TEST(FusedDecoder, ARowTakesResultsOnlyWhereTheRegistersShowThem) {
  std::mt19937 random(11);
  int rows = 0;
  for (const FusedRow& row : kFusedRows) {
    for (int k = 0; k < row.length; ++k) {
      for (const bool fieldA : {true, false}) {
        const int from = (fieldA ? row.takesA : row.takesB)[static_cast<size_t>(k)];
        if (from < 0) continue;
        ++rows;
        fused_test::Placed placed = fused_test::Place(row, random, 0);
        int32_t& word = placed.words[static_cast<size_t>(placed.positions[static_cast<size_t>(k)])];
        const int taken = fieldA ? fused_test::FieldA(word) : fused_test::FieldB(word);
        const int other = taken == R1 ? R2 : R1;
        word = fieldA ? fused_test::WithFieldA(word, other) : fused_test::WithFieldB(word, other);
        EXPECT_NE(Decoded(placed.words)[0].op, row.handler) << row.name << ", instruction " << k;
      }
    }
  }
  EXPECT_GT(rows, 0);
}

// The programs the table was chosen from (bench/vm/dispatch_corpus.sh) and one that writes
// every operator in the shapes whose rows stand for all six (tests/vm/programs), compiled with
// the default code generator or with -O.
std::vector<std::vector<int32_t>> Compiled(CodeGeneration generation) {
  const std::filesystem::path root(ZELK_SOURCE_DIR);
  std::vector<std::filesystem::path> sources;
  for (const char* dir : {"bench/lang", "tests/programs/lang", "examples", "tests/vm/programs"})
    for (const auto& entry : std::filesystem::directory_iterator(root / dir))
      if (entry.path().extension() == ".zl") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  std::vector<std::vector<int32_t>> programs;
  for (const auto& source : sources) {
    const PreparedProgram prepared = PrepareProgram(source.string(), generation);
    if (prepared.ok() && prepared.kind == PreparedProgram::Kind::kWords) programs.push_back(prepared.words);
  }
  return programs;
}

std::set<Handler> HandlersOf(const std::vector<std::vector<int32_t>>& programs) {
  std::set<Handler> found;
  for (const auto& words : programs)
    for (const cSlot& slot : Decoded(words)) found.insert(slot.op);
  return found;
}

// Each row is taken from what a code generator writes: the decoder must produce it from the
// programs of the repository compiled that way.
TEST(FusedTable, EveryRowIsProducedFromTheCodeItIsTakenFrom) {
  const auto defaultPrograms = Compiled(CodeGeneration::kDefault);
  const auto optimizedPrograms = Compiled(CodeGeneration::kOptimized);
  ASSERT_GT(defaultPrograms.size(), 20u);
  ASSERT_EQ(defaultPrograms.size(), optimizedPrograms.size());
  const std::set<Handler> fromDefault = HandlersOf(defaultPrograms);
  const std::set<Handler> fromOptimized = HandlersOf(optimizedPrograms);
  for (const FusedRow& row : kFusedRows) {
    if (row.from != FusedFrom::kOptimizedCode) {
      EXPECT_EQ(fromDefault.count(row.handler), 1u) << row.name << " is not produced from default code";
    }
    if (row.from != FusedFrom::kDefaultCode) {
      EXPECT_EQ(fromOptimized.count(row.handler), 1u) << row.name << " is not produced from -O code";
    }
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// docs/interpreter.md has one row per fused sequence, in table order, with the instructions it
// runs and the code it is taken from.
TEST(FusedTable, DocsTableHasOneRowPerSequence) {
  const std::string doc = ReadFile(std::filesystem::path(ZELK_SOURCE_DIR) / "docs/interpreter.md");
  const std::regex rowPattern(R"(\n\| `([A-Za-z_]+)` \| `([^`]*)` \| (default|-O|both) \|)");
  std::vector<std::string> names;
  std::map<std::string, std::pair<std::string, std::string>> rows;
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), rowPattern); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
    rows[(*it)[1]] = {(*it)[2], (*it)[3]};
  }
  std::vector<std::string> expected;
  for (const FusedRow& row : kFusedRows) expected.emplace_back(row.name);
  EXPECT_EQ(names, expected) << "the rows of docs/interpreter.md differ from the table in fused_sequences.h";
  for (const FusedRow& row : kFusedRows) {
    const auto found = rows.find(std::string(row.name));
    if (found == rows.end()) continue;
    EXPECT_EQ(found->second.first, HandlerText(row.handler)) << row.name;
    const char* from = row.from == FusedFrom::kDefaultCode ? "default" : row.from == FusedFrom::kOptimizedCode ? "-O" : "both";
    EXPECT_EQ(found->second.second, from) << row.name;
  }
}

// The dump: one line a slot with its address, word, handler and operands, and for a fused
// handler the words it runs.
TEST(FusedDump, OneLinePerSlotInTheStyleOfTheDisassembler) {
  const std::vector<int32_t> words = {
      I(Op::LOADBP, R4, 0, 0xfe), I(Op::LOAD, R1, R4), I(Op::LOAD, R4), 1000, I(Op::CMP, R1, R4),
      J(Op::BLS, 0),              I(Op::PUSH, R2),     J(Op::CALL, 9),  I(Op::THROW), I(Op::ENTER, 0, 0, 3),
      I(Op::ADD, R1, kRegData, 4), I(Op::RETURN)};
  FusedMask none{};
  const std::vector<cSlot> plain = Decoded(words, none);
  std::vector<std::string> lines;
  for (int32_t at = 0; at < static_cast<int32_t>(words.size()); ++at) lines.push_back(FormatSlot(plain, words.data(), at));
  const std::vector<std::string> expected = {
      "      0  440C00FE  LoadBP                              R4  -2#",
      "      1  40C90000  LoadR                               R1  R4",
      "      2  400C0000  LoadI                               R4  1000",
      "      3  000003E8  Out",
      "      4  19C90000  CmpR                                R1  R4",
      "      5  25000000  Bcc                                 BLS to 0",
      "      6  320A0000  Push                                R2",
      "      7  30000009  Call                                to 9",
      "      8  01000000  Throw",
      "      9  3A000003  Enter                               3",
      "     10  10F90004  AddD                                R1  4#",
      "     11  31000000  Return",
  };
  EXPECT_EQ(lines, expected);
  // A fused handler names the words it runs, across the jump it follows.
  std::mt19937 random(1);
  for (const FusedRow& row : kFusedRows) {
    const fused_test::Placed placed = fused_test::Place(row, random, 0);
    FusedMask only{};
    only[static_cast<size_t>(RowOf(row.handler))] = true;
    const std::vector<cSlot> slots = Decoded(placed.words, only);
    std::string runs = "runs";
    for (int32_t at : placed.positions) runs += " " + std::to_string(at);
    const std::string line = FormatSlot(slots, placed.words.data(), 0);
    EXPECT_NE(line.find(std::string(row.name)), std::string::npos) << line;
    EXPECT_TRUE(line.size() >= runs.size() && line.compare(line.size() - runs.size(), runs.size(), runs) == 0) << line;
  }
}

}  // namespace
}  // namespace zelk
