// The decoded interpreter against the reference loop: the interpreter fuzz corpus and generated
// programs run in two jobs side by side, one per dispatch, and after every scheduler step the
// whole state must be the same: every process's registers, PC, SP, flags, BP, message, decoded
// fields, timed state, instruction count and data memory, plus common memory, text output,
// MIDI, the random seed, the display mode and the error code. Small instruction caps end slices
// inside fused sequences; generated branches land on every word, operand words included.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/display/surfaces.h"
#include "runtime/vm/decoded_code.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"
#include "runtime/world/space.h"
#include "tests/vm/fused_instances.h"
#include "tests/vm/vm_fakes.h"

namespace zelk {
namespace {

std::shared_ptr<cGlyphSet> BlockGlyphs() {
  static const auto glyphs = [] {
    std::array<cGlyphSet::Mask, cGlyphSet::kCodes> masks{};
    for (auto& mask : masks) mask.fill(0xfe);
    return std::make_shared<cGlyphSet>(masks);
  }();
  return glyphs;
}

struct RunSettings {
  bool world = true;        // a world and a surface (object, motion and display instructions act)
  int64_t cap = 2000;       // instructions per slice
  int32_t dataSize = 100;   // of the first process
  int steps = 16;
  uint32_t stepMs = 7;
};

// One job with its host, world and surface, run with the dispatch chosen.
class Side {
 public:
  Side(const std::vector<int32_t>& words, const RunSettings& settings, bool reference) {
    host.clock = &clock;
    host.text = &text;
    host.keys = &keys;
    host.midi = &midi;
    host.randomSeed = &seed;
    keys.down = {65, 1};
    if (settings.world) {
      screen = CreateSurface(8, colours, nullptr, BlockGlyphs());
      world = std::make_unique<TSpaceH3D>(colours);
      world->SetScreen(screen.get());
    }
    job = std::make_unique<cJob>(host, world.get(), screen.get(), 1 << 12, 16);
    job->referenceDispatch = reference;
    job->SetInstructionCap(settings.cap);
    job->SetDataWordLimit(1 << 16);
    job->SetFileAccess(FileAccess::Denied);
    job->CreateProcess(settings.dataSize, 0, nullptr, -1);
    loaded = job->LoadProgramWords(words, "").ok();
    job->OpenMidi();
    job->SetKey(65);
    job->SetMouse(1, 2, 3);
  }

  RecordingMemo memo;
  cTextChannel text{memo};
  FakeClock clock;
  FakeKeys keys;
  RecordingMidi midi;
  uint32_t seed = 0;
  cRuntimeHost host;
  TColourTable colours;
  std::unique_ptr<cScreen> screen;
  std::unique_ptr<TSpaceH3D> world;
  std::unique_ptr<cJob> job;
  bool loaded = false;
};

// The first difference between the two sides, or "" when they agree.
std::string Difference(const Side& a, const Side& b) {
  std::ostringstream out;
  const cJob& x = *a.job;
  const cJob& y = *b.job;
#define SAME(what, u, v)                                               \
  if ((u) != (v)) {                                                    \
    out << what << ": reference " << (u) << ", decoded " << (v);       \
    return out.str();                                                  \
  }
  SAME("process count", x.processCount, y.processCount)
  SAME("run error", x.runErrorCode, y.runErrorCode)
  SAME("step count", x.stepCount, y.stepCount)
  SAME("graphic mode", x.graphicMode, y.graphicMode)
  SAME("random seed", a.seed, b.seed)
  SAME("text lines", a.memo.lines.size(), b.memo.lines.size())
  for (size_t i = 0; i < a.memo.lines.size(); ++i) SAME("text line " << i, a.memo.lines[i], b.memo.lines[i])
  SAME("MIDI messages", a.midi.messages.size(), b.midi.messages.size())
  for (size_t i = 0; i < a.midi.messages.size(); ++i) SAME("MIDI message " << i, a.midi.messages[i], b.midi.messages[i])
  if (std::memcmp(x.common.get(), y.common.get(), sizeof(int32_t) * cJob::kCommonSize) != 0)
    for (int32_t i = 0; i < cJob::kCommonSize; ++i) SAME("common word " << i, x.common[i], y.common[i])
  for (int32_t slot = 0; slot < x.Capacity(); ++slot) {
    const cProcess* p = x.ProcessAt(slot);
    const cProcess* q = y.ProcessAt(slot);
    SAME("process in slot " << slot, p != nullptr, q != nullptr)
    if (p == nullptr) continue;
    const std::string at = "slot " + std::to_string(slot) + " ";
    SAME(at << "PC", p->PC, q->PC)
    SAME(at << "SP", p->SP, q->SP)
    SAME(at << "flags", p->flags, q->flags)
    SAME(at << "BP", p->BP, q->BP)
    SAME(at << "MES", p->MES, q->MES)
    SAME(at << "newborn", p->newborn, q->newborn)
    SAME(at << "waiting", p->waiting, q->waiting)
    SAME(at << "remaining", p->remaining, q->remaining)
    SAME(at << "instructions run", p->instructionsRun, q->instructionsRun)
    SAME(at << "group", p->group, q->group)
    SAME(at << "type", p->type, q->type)
    SAME(at << "Ra", p->Ra, q->Ra)
    SAME(at << "Rb", p->Rb, q->Rb)
    SAME(at << "imm16", p->imm16, q->imm16)
    SAME(at << "addr24", p->addr24, q->addr24)
    SAME(at << "object", p->objectNumber, q->objectNumber)
    SAME(at << "amount left", p->AmountLeft, q->AmountLeft)
    SAME(at << "data size", p->dataSize, q->dataSize)
    for (size_t r = 0; r < p->registers.size(); ++r) SAME(at << "register " << r, p->registers[r], q->registers[r])
    if (std::memcmp(p->dataMemory.get(), q->dataMemory.get(), sizeof(int32_t) * p->dataSize) != 0)
      for (int32_t i = 0; i < p->dataSize; ++i) SAME(at << "data word " << i, p->dataMemory[i], q->dataMemory[i])
  }
#undef SAME
  return "";
}

// The settings of a sequence test: no world, 12 steps under the given cap and data size.
RunSettings SequenceSettings(int64_t cap, int32_t dataSize) {
  RunSettings settings;
  settings.world = false;
  settings.cap = cap;
  settings.dataSize = dataSize;
  settings.steps = 12;
  return settings;
}

// Runs words both ways, comparing after every step; "" when they never differ.
std::string Compare(const std::vector<int32_t>& words, const RunSettings& settings) {
  Side reference(words, settings, true);
  Side decoded(words, settings, false);
  if (!reference.loaded || !decoded.loaded) return reference.loaded == decoded.loaded ? "" : "load differs";
  for (int step = 0; step < settings.steps; ++step) {
    reference.clock.now += settings.stepMs;
    decoded.clock.now += settings.stepMs;
    const int32_t left = reference.job->Step();
    const int32_t right = decoded.job->Step();
    if (std::string d = Difference(reference, decoded); !d.empty())
      return "after step " + std::to_string(step + 1) + ": " + d;
    if (left != right) return "live processes differ after step " + std::to_string(step + 1);
    if (left == 0) break;
  }
  return "";
}

std::vector<int32_t> ReadWords(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int32_t> words(bytes.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

TEST(DispatchDiff, FuzzCorpusRunsTheSameBothWays) {
  const std::filesystem::path corpus = std::filesystem::path(ZELK_SOURCE_DIR) / "fuzz/interpreter/corpus";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::vector<int32_t> words = ReadWords(entry.path());
    if (words.empty()) continue;
    ++files;
    // The fuzzer's own settings, then caps that end slices after every few instructions.
    for (int64_t cap : {2000, 1, 2, 3, 5, 13}) {
      RunSettings settings;
      settings.cap = cap;
      settings.steps = cap == 2000 ? 16 : 200;
      EXPECT_EQ(Compare(words, settings), "") << entry.path().filename() << " with cap " << cap;
    }
  }
  EXPECT_GT(files, 0) << "no corpus in " << corpus;
}

// Sequences the code generators write (fused by earlier tables, or not) with the stack nearly
// full and nearly empty, so that each of their instructions in turn is the one that fails, and
// with every instruction cap that ends the slice inside them.
TEST(DispatchDiff, FusedSequencesAtTheStackEdges) {
  auto i = [](Op op, int ra = 0, int rb = 0, int imm = 0) {
    return Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                  static_cast<uint16_t>(imm));
  };
  auto j = [](Op op, int32_t address) { return EncodeAddress(static_cast<uint8_t>(op), address); };
  // Each sequence starts at word 0 of its own part; BRA and CALL targets lie past THROW.
  const std::vector<std::vector<int32_t>> sequences = {
      {i(Op::LEAVE), i(Op::LOAD, R4, R1), i(Op::RETURN)},
      {i(Op::LOAD, R1, R2), i(Op::PUSH, R1), j(Op::CALL, 60)},
      {i(Op::LOAD, R4, R1), i(Op::POP, R3), i(Op::POP, R2), i(Op::POP, R1)},
      {i(Op::PUSH, R1), i(Op::PUSH, R2), i(Op::PUSH, R3)},
      {i(Op::POP, R3), i(Op::POP, R2), i(Op::POP, R1)},
      {i(Op::LOAD, R1, R2), i(Op::PUSH, R1)},
      {i(Op::POP, R6), i(Op::LOAD, R2, R4)},
      {i(Op::POP, R2), i(Op::ADD, R2), 5},
      {i(Op::LOADBP, R4, 0, 0xff), i(Op::LOAD, R1, R4), i(Op::PUSH, R1)},
      {i(Op::LOADBP, R4, 0, 1), i(Op::LOAD, R1, R4), j(Op::BRA, 60)},
      {i(Op::LOADBP, R4, 0, 0xfe), i(Op::LOAD, R1, R4), i(Op::LOAD, R4), 3, i(Op::CMP, R1, R4), j(Op::BLS, 60)},
      {i(Op::LOAD, R1, R2), i(Op::STORBP, R1, 0, 2), j(Op::BRA, 60)},
      {i(Op::XLOAD, R1, R3), i(Op::LOAD, R2, R1)},
      {i(Op::XSTORE, R1, R3), j(Op::BRA, 60)},
      {i(Op::XLOAD, R1, R3), i(Op::ADD, R2, R1)},
      {i(Op::INC, R3), i(Op::CMP, R3, R2), j(Op::BGE, 60)},
      {i(Op::POP, R3), i(Op::ADD, R2, R3)},
      {i(Op::LOAD, R2, R1), i(Op::RETURN)},
      {i(Op::ADD, R1, R2), i(Op::STORBP, R1, 0, 2)},
      {i(Op::ADD, R1), 7, i(Op::STORBP, R1, 0, 0xff)},
      {i(Op::LOADBP, R1, 0, 1), i(Op::LOADBP, R2, 0, 3)},
  };
  for (size_t n = 0; n < sequences.size(); ++n) {
    for (int32_t dataSize = 0; dataSize <= 6; ++dataSize) {
      for (int pushes = 0; pushes <= dataSize; ++pushes) {
        for (int64_t cap : {1, 2, 3, 4, 5, 2000}) {
          // R2 and R3 hold small data indexes; ENTER-free frames: BP stays 0 or comes from a pop.
          std::vector<int32_t> words = {i(Op::LOAD, R2), 1, i(Op::LOAD, R3), pushes};
          for (int k = 0; k < pushes; ++k) words.push_back(i(Op::PUSH, R3));
          words.insert(words.end(), sequences[n].begin(), sequences[n].end());
          words.push_back(i(Op::THROW));
          words.resize(60, i(Op::INC, R5));
          words.push_back(i(Op::RETURN));
          EXPECT_EQ(Compare(words, SequenceSettings(cap, dataSize)), "")
              << "sequence " << n << ", data size " << dataSize << ", " << pushes << " pushes, cap " << cap;
        }
      }
    }
  }
}

// The sequences of the optimizing code generator's loops and calls, entered at each of their
// words (a branch into the middle, operand words included), in frames at every position of a
// small data memory (so that each frame index, array index and stack bound in turn is the one
// that fails), and with every instruction cap that ends the slice inside them.
TEST(DispatchDiff, LoopAndCallSequencesFromEveryWord) {
  auto i = [](Op op, int ra = 0, int rb = 0, int imm = 0) {
    return Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                  static_cast<uint16_t>(imm));
  };
  auto j = [](Op op, int32_t address) { return EncodeAddress(static_cast<uint8_t>(op), address); };
  // Call targets past the sequence: ENTER 1 with its LEAVE and RETURN (60), a bare RETURN (63),
  // ENTER -128 (64) and ENTER 4 (66), which fail on every stack and on a small one.
  const std::vector<int32_t> tail = {i(Op::ENTER, 0, 0, 1), i(Op::LEAVE), i(Op::RETURN), i(Op::RETURN),
                                     i(Op::ENTER, 0, 0, 0x80), i(Op::RETURN), i(Op::ENTER, 0, 0, 4),
                                     i(Op::LEAVE), i(Op::RETURN)};
  const std::vector<std::vector<int32_t>> sequences = {
      {i(Op::LOADBP, R1, 0, 1), i(Op::ADD, R1), 5},
      {i(Op::LOADBP, R2, 0, 0xff), i(Op::ADD, R1), -1},
      {i(Op::LOADBP, R1, 0, 2), i(Op::SUB, R1), 1},
      {i(Op::LOADBP, R1, 0, 1), i(Op::CMP, R1), 3, j(Op::BLS, 60)},
      {i(Op::LOADBP, R1, 0, 2), i(Op::CMP, R2), 0, j(Op::BEQ, 63)},
      {i(Op::LOADBP, R1, 0, 2), i(Op::ADD, R1), 1, i(Op::STORBP, R1, 0, 2)},
      {i(Op::LOADBP, R1, 0, 1), i(Op::ADD, R1), 1, i(Op::STORBP, R1, 0, 3), i(Op::CMP, R1), 2, j(Op::BLS, 60)},
      {i(Op::LOADBP, R1, 0, 0xfe), i(Op::ADD, R2), 7, i(Op::STORBP, R2, 0, 1), i(Op::CMP, R1), 0, j(Op::BGE, 0)},
      {i(Op::LOADBP, R1, 0, 1), i(Op::LOADBP, R2, 0, 2), i(Op::ADD, R1, R2), i(Op::STORBP, R1, 0, 3)},
      {i(Op::LOADBP, R1, 0, 2), i(Op::LOADBP, R1, 0, 1), i(Op::ADD, R1, R1), i(Op::STORBP, R1, 0, 0xff)},
      {i(Op::LOADBP, R1, 0, 3), i(Op::LOADBP, R2, 0, 1), i(Op::ADD, R1, R2), i(Op::STORBP, R1, 0, 0xff),
       i(Op::CMP, R1), 4, j(Op::BGE, 60)},
      {i(Op::LOADBP, R1, 0, 1), i(Op::LOAD, R2), 9, i(Op::XSTORE, R2, R1)},
      {i(Op::LOADBP, R1, 0, 1), i(Op::LOAD, R1), 2, i(Op::XSTORE, R1, R1)},
      {i(Op::LOADBP, R1, 0, 2), i(Op::XLOAD, R1, R1), i(Op::CMP, R1), 0, j(Op::BEQ, 60)},
      {i(Op::LOADBP, R2, 0, 1), i(Op::XLOAD, R1, R3), i(Op::CMP, R2), 1, j(Op::BNE, 63)},
      {i(Op::PUSH, R1), j(Op::CALL, 63)},
      {i(Op::PUSH, R1), j(Op::CALL, 60)},
      {i(Op::PUSH, R1), j(Op::CALL, 64)},
      {i(Op::PUSH, R3), j(Op::CALL, 66)},
      {j(Op::CALL, 60)},
      {j(Op::CALL, 66)},
      {i(Op::POP, R6), i(Op::PUSH, R4)},
      {i(Op::POP, R1), i(Op::PUSH, R1)},
      {i(Op::LOADBP, R1, 0, 1), i(Op::SUB, R1), 1, i(Op::PUSH, R1), j(Op::CALL, 60)},
      {i(Op::LOADBP, R1, 0, 2), i(Op::ADD, R2), 3, i(Op::PUSH, R2), j(Op::CALL, 66)},
      {i(Op::LOADBP, R1, 0, 0xff), i(Op::SUB, R1), 2, i(Op::PUSH, R1), j(Op::CALL, 64)},
  };
  for (size_t n = 0; n < sequences.size(); ++n) {
    const std::vector<int32_t>& sequence = sequences[n];
    for (size_t entry = 0; entry < sequence.size(); ++entry) {
      for (int32_t dataSize = 0; dataSize <= 7; ++dataSize) {
        for (int pushes : {0, dataSize / 2, dataSize}) {
          for (int enter : {-1, 0, 1}) {  // no frame, or ENTER with that many locals
            for (int64_t cap : {1, 2, 3, 4, 5, 6, 2000}) {
              // R1 and R3 hold small data indexes, R4 a value; the data words hold pushes.
              std::vector<int32_t> words = {i(Op::LOAD, R1), 1, i(Op::LOAD, R3), pushes, i(Op::LOAD, R4), -2};
              for (int k = 0; k < pushes; ++k) words.push_back(i(Op::PUSH, R3));
              if (enter >= 0) words.push_back(i(Op::ENTER, 0, 0, enter));
              const int32_t start = static_cast<int32_t>(words.size()) + 1;
              words.push_back(j(Op::BRA, start + static_cast<int32_t>(entry)));
              words.insert(words.end(), sequence.begin(), sequence.end());
              words.push_back(i(Op::THROW));
              words.resize(60, i(Op::INC, R5));
              words.insert(words.end(), tail.begin(), tail.end());
              EXPECT_EQ(Compare(words, SequenceSettings(cap, dataSize)), "")
                  << "sequence " << n << " entered at word " << entry << ", data size " << dataSize << ", "
                  << pushes << " pushes, ENTER " << enter << ", cap " << cap;
            }
          }
        }
      }
    }
  }
}

// Every row of the table of fused sequences (fused_sequences.h), written with random operands
// (fused_instances.h) and entered at each of its words (a branch into the middle, operand words
// included), in frames at every position of a small data memory (so that each frame index,
// array index and stack bound in turn is the one that fails), with and without a frame, and
// with every instruction cap that ends the slice inside it.
class FusedRowDiff : public testing::TestWithParam<int> {};

TEST_P(FusedRowDiff, RunsTheSameBothWaysAtEveryEdge) {
  const FusedRow& row = kFusedRows[static_cast<size_t>(GetParam())];
  std::mt19937 random(static_cast<uint32_t>(1000 + GetParam()));
  std::vector<int64_t> caps;
  for (int64_t cap = 1; cap <= row.length + 2; ++cap) caps.push_back(cap);
  caps.push_back(2000);
  for (int variant = 0; variant < 4; ++variant) {
    // The sequence starts after the preamble: R1 and R3 hold small data indexes, R2 and R4
    // values; the data words hold pushes; then perhaps a frame, and a branch to the entry.
    constexpr int32_t kStart = 20;
    const fused_test::Placed placed = fused_test::Place(row, random, kStart);
    // The first variant is entered at every word it covers, the others at its first.
    const std::vector<int32_t> entries = variant == 0 ? placed.covered : std::vector<int32_t>{kStart};
    for (int32_t entry : entries) {
      for (int32_t dataSize : {0, 1, 2, 3, 4, 5, 7}) {
        for (int pushes : {0, dataSize / 2, dataSize}) {
          for (int enter : {-1, 0, 1}) {  // no frame, or ENTER with that many locals
            std::vector<int32_t> words = placed.words;
            std::vector<int32_t> preamble = {fused_test::I(Op::LOAD, R1), 1, fused_test::I(Op::LOAD, R3), pushes,
                                             fused_test::I(Op::LOAD, R4), -2, fused_test::I(Op::LOAD, R2), 3};
            for (int k = 0; k < pushes; ++k) preamble.push_back(fused_test::I(Op::PUSH, R3));
            if (enter >= 0) preamble.push_back(fused_test::I(Op::ENTER, 0, 0, enter));
            preamble.push_back(fused_test::J(Op::BRA, entry));
            ASSERT_LE(preamble.size(), static_cast<size_t>(kStart));
            std::copy(preamble.begin(), preamble.end(), words.begin());
            for (int64_t cap : caps) {
              EXPECT_EQ(Compare(words, SequenceSettings(cap, dataSize)), "")
                  << row.name << " variant " << variant << " entered at word " << entry << ", data size "
                  << dataSize << ", " << pushes << " pushes, ENTER " << enter << ", cap " << cap;
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FusedRowDiff, testing::Range(0, kFusedCount),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kFusedRows[static_cast<size_t>(info.param)].name);
                         });

// Every calculation, INC and DEC on operands at the edges of the 32-bit range, in the register
// and immediate forms, each followed by every conditional branch.
TEST(DispatchDiff, CalculationsAndBranchesAgree) {
  auto i = [](Op op, int ra = 0, int rb = 0, int imm = 0) {
    return Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                  static_cast<uint16_t>(imm));
  };
  const int32_t values[] = {INT32_MIN, -5, -1, 0, 1, 7, 1440, INT32_MAX};
  const Op branches[] = {Op::BEQ, Op::BNE, Op::BGR, Op::BGE, Op::BLS, Op::BLE, Op::BMI, Op::BPL};
  std::vector<Op> calculations;
  for (int code = 0x10; code <= 0x1f; ++code) calculations.push_back(static_cast<Op>(code));
  calculations.push_back(Op::INC);
  calculations.push_back(Op::DEC);
  for (Op op : calculations) {
    for (int32_t a : values) {
      for (int32_t b : values) {
        for (bool immediate : {false, true}) {
          for (Op branch : branches) {
            std::vector<int32_t> words = {i(Op::LOAD, R1), a, i(Op::LOAD, R2), b};
            words.push_back(i(op, R1, immediate ? 0 : R2));
            if (immediate) words.push_back(b);
            words.push_back(EncodeAddress(static_cast<uint8_t>(branch), 0));
            words.push_back(i(Op::THROW));
            RunSettings settings;
            settings.world = false;
            settings.steps = 2;
            EXPECT_EQ(Compare(words, settings), "")
                << "opcode " << static_cast<int>(op) << ", A " << a << ", B " << b << ", branch "
                << static_cast<int>(branch);
          }
        }
      }
    }
  }
}

// Programs (without a world, which they do not use) of mostly well-formed fast instructions in the shapes the compiler emits (so the
// fused sequences occur), sprinkled with raw words, out-of-line instructions and branches to
// any word of the program or just past it.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  std::vector<int32_t> Program() {
    words_.clear();
    const int length = Pick(8, 80);
    while (static_cast<int>(words_.size()) < length) Piece(length);
    return words_;
  }

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

 private:
  int Reg() { return Pick(0, 9) == 0 ? Pick(0, 15) : Pick(9, 13); }  // mostly R1 .. R5
  int Target(int length) { return Pick(0, 19) == 0 ? Pick(length, length + 3) : Pick(0, length - 1); }
  int32_t Value() {
    switch (Pick(0, 3)) {
      case 0: return Pick(-3, 3);
      case 1: return Pick(0, 120);
      case 2: return Pick(-100000, 100000);
      default: return static_cast<int32_t>(random_());
    }
  }
  void I(Op op, int ra = 0, int rb = 0, int imm = 0) {
    words_.push_back(Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                            static_cast<uint16_t>(imm)));
  }
  void J(Op op, int32_t address) { words_.push_back(EncodeAddress(static_cast<uint8_t>(op), address)); }
  Op Branch() {
    constexpr Op kBranches[] = {Op::BRA, Op::BEQ, Op::BNE, Op::BGR, Op::BGE,
                                Op::BLS, Op::BLE, Op::BMI, Op::BPL, Op::LOOP};
    return kBranches[Pick(0, 9)];
  }
  Op Calc() { return static_cast<Op>(0x10 + Pick(0, 15)); }
  int Frame() { return Pick(-4, 4) & 0xff; }

  void Piece(int length) {
    switch (Pick(0, 52)) {
      case 0: I(Op::LOADBP, R4, 0, Frame()); I(Op::LOAD, Reg(), R4); break;
      case 1: I(Op::LOADBP, Reg(), Pick(0, 5) == 0 ? 1 : 0, Frame()); I(Calc(), Reg(), Reg()); break;
      case 2: I(Op::LOAD, R4); words_.push_back(Value()); I(Op::LOAD, Reg(), R4); break;
      case 3: I(Op::LOAD, R4); words_.push_back(Value()); I(Op::CMP, Reg(), R4); J(Branch(), Target(length)); break;
      case 4: I(Op::LOAD, R1); words_.push_back(Value()); I(Op::CMP, R1); words_.push_back(Value()); J(Branch(), Target(length)); break;
      case 5: I(Op::LOAD, R1); words_.push_back(Pick(-1, 0)); J(Op::BRA, Target(length)); break;
      case 6: I(Op::LOAD, R1, Reg()); I(Op::STORBP, R1, 0, Frame()); if (Pick(0, 1)) J(Op::BRA, Target(length)); break;
      case 7: I(Op::CMP, Reg(), Reg()); J(Branch(), Target(length)); break;
      case 8: I(Op::PUSH, R1); I(Op::PUSH, R2); I(Op::PUSH, Reg()); break;
      case 9: I(Op::POP, R3); I(Op::POP, R2); I(Op::POP, Reg()); break;
      case 10: I(Op::XLOAD, Reg(), Reg()); I(Op::LOAD, Reg(), Reg()); break;
      case 11: {  // any calculation in any operand form
        const int form = Pick(0, 2);
        I(Calc(), Reg(), form == 0 ? 0 : form == 1 ? 15 : Reg(), Pick(0, 110));
        if (form == 0) words_.push_back(Value());
        break;
      }
      case 12: I(Op::ENTER, 0, 0, Pick(-1, 6) & 0xff); break;
      case 13: I(Op::LEAVE); break;
      case 14: J(Op::CALL, Target(length)); break;
      case 15: I(Op::RETURN); break;
      case 16: J(Branch(), Target(length)); break;
      case 17: {  // loads and stores of every form, with odd fields now and then
        constexpr Op kMemory[] = {Op::LOAD, Op::LOADM, Op::XLOAD, Op::CLOAD, Op::LOADBP,
                                  Op::STORE, Op::XSTORE, Op::CSTORE, Op::STORBP, Op::CALLTB};
        I(kMemory[Pick(0, 9)], Reg(), Pick(0, 3) == 0 ? Pick(0, 15) : 15, Pick(0, 110));
        if (Pick(0, 1)) words_.push_back(Value());
        break;
      }
      case 18: {  // the other instructions of groups 0 and 3
        constexpr Op kOthers[] = {Op::INC, Op::DEC, Op::CLEARA, Op::PUSHA, Op::POPA,
                                  Op::CLEARG, Op::PUSHG, Op::POPG, Op::THROW};
        I(kOthers[Pick(0, 8)], Reg());
        break;
      }
      case 19: {  // out-of-line instructions that touch the state the loop keeps in locals
        constexpr Op kOut[] = {Op::NOOP, Op::OUTNUM, Op::SYSCNT, Op::SEND, Op::RECEIV, Op::WAIT, Op::OUTCHR};
        const Op op = kOut[Pick(0, 6)];
        I(op, Reg(), 0, Pick(0, 20));
        if (op == Op::SEND) words_.push_back(Value());
        break;
      }
      case 20: J(Op::GENPRC, Target(length)); words_.push_back(Pick(0, 40)); break;
      case 21:  // anything at all in groups 0 to 7 (the corpus covers the others, with a world)
        words_.push_back(static_cast<int32_t>(random_() & 0x7fffffffu));
        break;
      case 22:  // a loop condition on a local variable
        I(Op::LOADBP, R4, 0, Frame());
        I(Op::LOAD, R1, R4);
        I(Op::LOAD, R4);
        words_.push_back(Value());
        I(Op::CMP, R1, R4);
        J(Branch(), Target(length));
        break;
      case 23:  // a boolean tested, then the jump past the other branch
        I(Op::LOAD, R1);
        words_.push_back(Pick(-1, 0));
        I(Op::CMP, R1);
        words_.push_back(0);
        J(Op::BEQ, Target(length));
        J(Op::BRA, Target(length));
        break;
      case 24: I(Op::LOAD, R1, Reg()); I(Op::PUSH, R1); break;
      case 25: I(Op::POP, R2); I(Op::ADD, R2); words_.push_back(Value()); break;
      case 26: I(Op::XSTORE, R1, Reg()); J(Op::BRA, Target(length)); break;
      case 27: I(Op::ADD, R2, Reg()); I(Op::LOAD, R1, R2); break;
      case 28: I(Op::LEAVE); I(Op::LOAD, R4, R1); I(Op::RETURN); break;  // a method's end
      case 29: I(Op::LOAD, R1, R2); I(Op::PUSH, R1); J(Op::CALL, Target(length)); break;
      case 30: I(Op::LOAD, R4, R1); I(Op::POP, R3); I(Op::POP, R2); I(Op::POP, Reg()); break;
      case 31: I(Op::POP, R6); I(Op::LOAD, R2, R4); break;
      case 33: I(Op::XLOAD, R3, Reg()); I(Op::ADD, R2, R3); break;
      case 34: I(Op::INC, Reg()); I(Op::CMP, R1, R4); J(Branch(), Target(length)); break;
      case 35: I(Op::POP, R3); I(Op::ADD, R2, R3); break;
      case 36: I(Op::LOAD, R2, R1); I(Op::RETURN); break;
      case 37: I(Op::ADD, Reg(), Reg()); I(Op::STORBP, Reg(), 0, Frame()); break;  // a local updated
      case 38: I(Op::ADD, Reg()); words_.push_back(Value()); I(Op::STORBP, Reg(), 0, Frame()); break;
      case 39: I(Op::LOADBP, Reg(), 0, Frame()); I(Op::LOADBP, Reg(), 0, Frame()); break;
      case 32:
        I(Op::LOADBP, R4, 0, Frame());
        I(Op::LOAD, R1, R4);
        if (Pick(0, 1)) J(Op::BRA, Target(length));
        else I(Op::PUSH, R1);
        break;
      // The loops and calls of the optimizing code generator.
      case 40: I(Op::LOADBP, Reg(), 0, Frame()); I(Pick(0, 1) ? Op::ADD : Op::SUB, Reg()); words_.push_back(Value()); break;
      case 41: I(Op::LOADBP, R1, 0, Frame()); I(Op::CMP, R1); words_.push_back(Value()); J(Branch(), Target(length)); break;
      case 42:  // a local plus a constant, then perhaps the loop test
        I(Op::LOADBP, R1, 0, Frame());
        I(Op::ADD, Reg());
        words_.push_back(Value());
        I(Op::STORBP, R1, 0, Frame());
        if (Pick(0, 1)) {
          I(Op::CMP, R1);
          words_.push_back(Value());
          J(Branch(), Target(length));
        }
        break;
      case 43:  // a local plus a local, then perhaps the loop test
        I(Op::LOADBP, R1, 0, Frame());
        I(Op::LOADBP, Reg(), 0, Frame());
        I(Op::ADD, R1, Reg());
        I(Op::STORBP, Reg(), 0, Frame());
        if (Pick(0, 1)) {
          I(Op::CMP, Reg());
          words_.push_back(Value());
          J(Branch(), Target(length));
        }
        break;
      case 44: I(Op::LOADBP, R1, 0, Frame()); I(Op::LOAD, Reg()); words_.push_back(Pick(-2, 20)); I(Op::XSTORE, Reg(), R1); break;
      case 45:
        I(Op::LOADBP, R1, 0, Frame());
        I(Op::XLOAD, Reg(), R1);
        I(Op::CMP, Reg());
        words_.push_back(Pick(-1, 1));
        J(Branch(), Target(length));
        break;
      case 46:  // a call, perhaps on a local plus a constant
        if (Pick(0, 1)) {
          I(Op::LOADBP, R1, 0, Frame());
          I(Pick(0, 1) ? Op::ADD : Op::SUB, R1);
          words_.push_back(Pick(-2, 2));
        }
        I(Op::PUSH, Pick(0, 1) ? R1 : Reg());
        J(Op::CALL, Target(length));
        break;
      case 47: I(Op::ENTER, 0, 0, Pick(-1, 3) & 0xff); break;  // often a call's target
      case 48: I(Op::POP, R6); I(Op::PUSH, Pick(0, 1) ? R4 : R6); break;
      case 49: {  // a row of the table of fused sequences, its jumps anywhere in the program
        const FusedRow& row = kFusedRows[static_cast<size_t>(Pick(0, kFusedCount - 1))];
        for (const auto& words : fused_test::RowInstructions(row, random_, [&](int) { return Target(length); }))
          words_.insert(words_.end(), words.begin(), words.end());
        break;
      }
      default: I(Op::LOAD, Reg()); words_.push_back(Value()); break;
    }
  }

  std::mt19937 random_;
  std::vector<int32_t> words_;
};

TEST(DispatchDiff, GeneratedProgramsRunTheSameBothWays) {
  Generator generator(20261215);
  for (int n = 0; n < 20000; ++n) {
    const std::vector<int32_t> words = generator.Program();
    RunSettings settings;
    settings.world = false;
    settings.cap = generator.Pick(0, 3) == 0 ? 2000 : generator.Pick(1, 40);
    settings.dataSize = generator.Pick(0, 2) == 0 ? generator.Pick(0, 12) : 100;
    settings.steps = 40;
    settings.stepMs = static_cast<uint32_t>(generator.Pick(0, 9));
    const std::string d = Compare(words, settings);
    if (!d.empty()) {
      std::ostringstream program;
      for (int32_t w : words) program << std::hex << static_cast<uint32_t>(w) << ' ';
      ADD_FAILURE() << "program " << n << " (cap " << settings.cap << ", data " << settings.dataSize
                    << "): " << d << "\n  words: " << program.str();
      break;  // one program is enough to debug from
    }
  }
}

}  // namespace
}  // namespace zelk
