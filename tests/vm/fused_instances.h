// Programs that hold one row of the table of fused sequences, for the tests that decode and
// run them. The words of each instruction are written here from the instruction set, not from
// the decoder, so that decoding them back checks the decoder.
//
// Layout of a program (kProgramWords words):
//   0 ..          the caller's preamble (set up by the test)
//   start ..      the sequence, then THROW; after a BRA or CALL that the row follows, the
//                 next instructions stand at the next of kSegments, each followed by THROW
//   .. 59         INC R5 as filler
//   60 .. 68      kTail: call and branch targets (ENTER 1, LEAVE, RETURN at 60, RETURN at 63,
//                 ENTER -128 at 64, ENTER 4 at 66)
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/vm/decoded_code.h"

namespace zelk::fused_test {

inline int32_t I(Op op, int ra = 0, int rb = 0, int imm = 0) {
  return Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                static_cast<uint16_t>(imm));
}
inline int32_t J(Op op, int32_t address) { return EncodeAddress(static_cast<uint8_t>(op), address); }

inline constexpr int32_t kTailAt = 60;
inline constexpr std::array<int32_t, 3> kSegments = {80, 100, 120};
inline constexpr int32_t kProgramWords = 140;
// Targets of jumps that leave a sequence: into the tail, at each of its entries.
inline constexpr std::array<int32_t, 4> kTargets = {60, 63, 64, 66};

inline std::vector<int32_t> Tail() {
  return {I(Op::ENTER, 0, 0, 1), I(Op::LEAVE),    I(Op::RETURN), I(Op::RETURN), I(Op::ENTER, 0, 0, 0x80),
          I(Op::RETURN),         I(Op::ENTER, 0, 0, 4), I(Op::LEAVE), I(Op::RETURN)};
}

// Where an instance put its instructions.
struct Placed {
  std::vector<int32_t> words;       // kProgramWords words, the preamble left to the caller (INC R5)
  std::vector<int32_t> positions;   // the word of each instruction of the row
  std::vector<int32_t> covered;     // every word the sequence occupies, operand words included
};

// One instruction of plain handler h with operands drawn from random: registers among R1 .. R4
// (so that instructions of a sequence share registers), frame offsets and data words near 0,
// immediates at the edges that matter (0 for DIV); a jump goes to target.
inline std::vector<int32_t> Instruction(Handler h, std::mt19937& random, int32_t target) {
  const auto pick = [&random](std::initializer_list<int32_t> values) {
    const int32_t k = std::uniform_int_distribution<int32_t>(0, static_cast<int32_t>(values.size()) - 1)(random);
    return *(values.begin() + k);
  };
  const int ra = pick({R1, R2, R3, R4}), rb = pick({R1, R2, R3, R4});
  const int32_t frame = pick({-2, -1, 0, 1, 2, 3}) & 0xff;
  const int32_t value = pick({0, 1, -1, 2, 5, 7, INT32_MIN, INT32_MAX});
  const int32_t dataWord = pick({0, 1, 2, 5, 8});
  const auto calc = [&](Op op, int form) -> std::vector<int32_t> {
    if (form == 0) return {I(op, ra, rb)};
    if (form == 1) return {I(op, ra), value};
    return {I(op, ra, kRegData, dataWord)};
  };
  using H = Handler;
  switch (h) {
    case H::Inc: return {I(Op::INC, ra)};
    case H::Dec: return {I(Op::DEC, ra)};
    case H::AddR: case H::AddI: case H::AddD: return calc(Op::ADD, Index(h) - Index(H::AddR));
    case H::SubR: case H::SubI: case H::SubD: return calc(Op::SUB, Index(h) - Index(H::SubR));
    case H::MulR: case H::MulI: case H::MulD: return calc(Op::MUL, Index(h) - Index(H::MulR));
    case H::DivR: case H::DivI: case H::DivD: return calc(Op::DIV, Index(h) - Index(H::DivR));
    case H::ShlR: case H::ShlI: case H::ShlD: return calc(Op::SHL, Index(h) - Index(H::ShlR));
    case H::ShrR: case H::ShrI: case H::ShrD: return calc(Op::SHR, Index(h) - Index(H::ShrR));
    case H::AndR: case H::AndI: case H::AndD: return calc(Op::AND, Index(h) - Index(H::AndR));
    case H::OrR: case H::OrI: case H::OrD: return calc(Op::OR, Index(h) - Index(H::OrR));
    case H::NotR: case H::NotI: case H::NotD: return calc(Op::NOT, Index(h) - Index(H::NotR));
    case H::CmpR: case H::CmpI: case H::CmpD: return calc(Op::CMP, Index(h) - Index(H::CmpR));
    case H::NegR: case H::NegI: case H::NegD: return calc(Op::NEG, Index(h) - Index(H::NegR));
    case H::Bra: return {J(Op::BRA, target)};
    case H::Bcc: return {J(static_cast<Op>(pick({0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28})), target)};
    case H::Loop: return {J(Op::LOOP, target)};
    case H::Call: return {J(Op::CALL, target)};
    case H::BraFar: return {J(Op::BRA, 5000)};
    case H::BccFar: return {J(Op::BNE, 5000)};
    case H::LoopFar: return {J(Op::LOOP, 5000)};
    case H::CallFar: return {J(Op::CALL, 5000)};
    case H::Return: return {I(Op::RETURN)};
    case H::Push: return {I(Op::PUSH, ra)};
    case H::Pop: return {I(Op::POP, ra)};
    case H::ClearA: return {I(Op::CLEARA)};
    case H::PushA: return {I(Op::PUSHA)};
    case H::PopA: return {I(Op::POPA)};
    case H::ClearG: return {I(Op::CLEARG)};
    case H::PushG: return {I(Op::PUSHG)};
    case H::PopG: return {I(Op::POPG)};
    case H::Enter: return {I(Op::ENTER, 0, 0, pick({0, 1, 4, 0x80}))};
    case H::Leave: return {I(Op::LEAVE)};
    case H::LoadR: return {I(Op::LOAD, ra, rb)};
    case H::LoadI: return {I(Op::LOAD, ra), value};
    case H::LoadD: return {I(Op::LOAD, ra, kRegData, dataWord)};
    case H::XLoad: return {I(Op::XLOAD, ra, rb)};
    case H::LoadBP: return {I(Op::LOADBP, ra, 0, frame)};
    case H::StoreD: return {I(Op::STORE, ra, kRegData, dataWord)};
    case H::XStore: return {I(Op::XSTORE, ra, rb)};
    case H::StorBP: return {I(Op::STORBP, ra, 0, frame)};
    default: return {I(Op::THROW)};  // never in a row (decoded_code.h rejects it)
  }
}

// The register instruction k of an instance writes through Ra, given its first word.
inline int FieldA(int32_t word) { return (static_cast<uint32_t>(word) >> 16) & 15; }
inline int FieldB(int32_t word) { return (static_cast<uint32_t>(word) >> 20) & 15; }
inline int32_t WithFieldA(int32_t word, int r) {
  return static_cast<int32_t>((static_cast<uint32_t>(word) & ~(15u << 16)) | static_cast<uint32_t>(r) << 16);
}
inline int32_t WithFieldB(int32_t word, int r) {
  return static_cast<int32_t>((static_cast<uint32_t>(word) & ~(15u << 20)) | static_cast<uint32_t>(r) << 20);
}

// The instructions of an instance of row (each as its words), with operands drawn from random
// and register fields that show the results the row takes (decoded_code.h, Element): the
// field names the register the instruction it takes from wrote, and nothing in between writes
// that register. target(k): where a jump at instruction k goes.
template <class Target>
std::vector<std::vector<int32_t>> RowInstructions(const FusedRow& row, std::mt19937& random, Target target) {
  for (;;) {
    std::vector<std::vector<int32_t>> words;
    for (int k = 0; k < row.length; ++k)
      words.push_back(Instruction(row.elements[static_cast<size_t>(k)], random, target(k)));
    const auto writtenBy = [&](int j) { return FieldA(words[static_cast<size_t>(j)][0]); };
    for (int k = 0; k < row.length; ++k) {
      int32_t& first = words[static_cast<size_t>(k)][0];
      if (row.takesA[static_cast<size_t>(k)] >= 0) first = WithFieldA(first, writtenBy(row.takesA[static_cast<size_t>(k)]));
      if (row.takesB[static_cast<size_t>(k)] >= 0) first = WithFieldB(first, writtenBy(row.takesB[static_cast<size_t>(k)]));
    }
    // Draw again where an instruction in between writes a register a later one takes.
    const auto clobbered = [&](int from, int to, int r) {
      for (int m = from + 1; m < to; ++m) {
        const RegisterUse use = RegistersOf(row.elements[static_cast<size_t>(m)]);
        if (use.writesA && FieldA(words[static_cast<size_t>(m)][0]) == r) return true;
        if ((use.writesFixed >> r) & 1) return true;
      }
      return false;
    };
    bool shown = true;
    for (int k = 0; k < row.length; ++k) {
      const int32_t first = words[static_cast<size_t>(k)][0];
      const int fromA = row.takesA[static_cast<size_t>(k)], fromB = row.takesB[static_cast<size_t>(k)];
      if (fromA >= 0 && clobbered(fromA, k, FieldA(first))) shown = false;
      if (fromB >= 0 && clobbered(fromB, k, FieldB(first))) shown = false;
    }
    if (shown) return words;
  }
}

// Writes an instance of row at word start of a program of INC R5 words with the tail.
inline Placed Place(const FusedRow& row, std::mt19937& random, int32_t start) {
  Placed placed;
  placed.words.assign(kProgramWords, I(Op::INC, R5));
  const std::vector<int32_t> tail = Tail();
  std::copy(tail.begin(), tail.end(), placed.words.begin() + kTailAt);
  // A jump the row follows goes to the next segment; any other to the tail.
  std::vector<int32_t> targets;
  size_t segments = 0;
  for (int k = 0; k < row.length; ++k) {
    const bool followed = Follows(row.elements[static_cast<size_t>(k)]) && k + 1 < row.length;
    targets.push_back(followed ? kSegments.at(segments++)
                               : kTargets[std::uniform_int_distribution<size_t>(0, kTargets.size() - 1)(random)]);
  }
  const auto instructions = RowInstructions(row, random, [&](int k) { return targets[static_cast<size_t>(k)]; });
  int32_t at = start;
  size_t segment = 0;
  for (int k = 0; k < row.length; ++k) {
    const Handler h = row.elements[static_cast<size_t>(k)];
    const bool followed = Follows(h) && k + 1 < row.length;
    const std::vector<int32_t>& words = instructions[static_cast<size_t>(k)];
    placed.positions.push_back(at);
    for (size_t w = 0; w < words.size(); ++w) {
      placed.words[static_cast<size_t>(at) + w] = words[w];
      placed.covered.push_back(at + static_cast<int32_t>(w));
    }
    at += static_cast<int32_t>(words.size());
    if (followed) {
      placed.words[static_cast<size_t>(at)] = I(Op::THROW);
      at = kSegments.at(segment++);
    }
  }
  placed.words[static_cast<size_t>(at)] = I(Op::THROW);
  return placed;
}

}  // namespace zelk::fused_test
