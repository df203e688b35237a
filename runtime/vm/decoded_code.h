// The code image as the interpreter runs it: one slot per word, each holding the handler of
// the instruction that starts at that word with its operands unpacked. Every word gets a slot
// of its own, so a jump may land on any word, including one inside a fused sequence or an
// operand word. A slot may name a fused handler (fused_sequences.h) that runs the instruction
// at that word and the ones that follow it in one go; the slots of the words it covers keep
// their own handlers for jumps into the middle. decode.cpp fills the slots.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/vm/fused_sequences.h"

namespace zelk {

// The handlers of single instructions: X(Name, words, text). words is the instruction's length
// when it may stand in a fused sequence: it has a fixed length and, when it fails, it fails
// before it changes anything (0 for the others, which never do). text: how the docs write it
// in a sequence (r: a register operand, imm: the word after it, n#: a data word).
#define ZELK_PLAIN_HANDLERS(X)                                                                  \
  X(Off, 0, "")    /* a guard word past the program: the process ran off its end */            \
  X(Out, 0, "")    /* NOOP, groups 6 to 15 and codes that are not instructions */             \
  X(Err, 0, "")    /* an error fixed by the word's fields alone: x = code */                   \
  X(Throw, 0, "") X(Inc, 1, "INC") X(Dec, 1, "DEC")                                      \
  /* calculations: R = register operand, I = the next word, D = data word imm16 */            \
  X(AddR, 1, "ADD r") X(AddI, 2, "ADD imm") X(AddD, 1, "ADD n#")                              \
  X(SubR, 1, "SUB r") X(SubI, 2, "SUB imm") X(SubD, 1, "SUB n#")                              \
  X(MulR, 1, "MUL r") X(MulI, 2, "MUL imm") X(MulD, 1, "MUL n#")                              \
  X(DivR, 1, "DIV r") X(DivI, 2, "DIV imm") X(DivD, 1, "DIV n#")                              \
  X(ShlR, 1, "SHL r") X(ShlI, 2, "SHL imm") X(ShlD, 1, "SHL n#")                              \
  X(ShrR, 1, "SHR r") X(ShrI, 2, "SHR imm") X(ShrD, 1, "SHR n#")                              \
  X(AndR, 1, "AND r") X(AndI, 2, "AND imm") X(AndD, 1, "AND n#")                              \
  X(OrR, 1, "OR r") X(OrI, 2, "OR imm") X(OrD, 1, "OR n#")                                    \
  X(NotR, 1, "NOT r") X(NotI, 2, "NOT imm") X(NotD, 1, "NOT n#")                              \
  X(CmpR, 1, "CMP r") X(CmpI, 2, "CMP imm") X(CmpD, 1, "CMP n#")                              \
  X(NegR, 1, "NEG r") X(NegI, 2, "NEG imm") X(NegD, 1, "NEG n#")                              \
  X(CalcOther, 0, "") /* SQRT, SIN, COS, ATAN, RANDOM in every operand form */                \
  /* branches: n = the flag values (bit per value 0..3) that take the branch */               \
  X(Bra, 1, "BRA") X(Bcc, 1, "Bcc") X(Loop, 1, "LOOP") X(Call, 1, "CALL")                     \
  X(Return, 1, "RETURN") X(Push, 1, "PUSH") X(Pop, 1, "POP")                                  \
  /* the same with a target past the program, which ends the process when taken */            \
  X(BraFar, 1, "BRA far") X(BccFar, 1, "Bcc far") X(LoopFar, 1, "LOOP far")                   \
  X(CallFar, 1, "CALL far")                                                                   \
  X(ClearA, 1, "CLEARA") X(PushA, 1, "PUSHA") X(PopA, 1, "POPA")                              \
  X(ClearG, 1, "CLEARG") X(PushG, 1, "PUSHG") X(PopG, 1, "POPG")                              \
  X(Enter, 1, "ENTER") X(Leave, 1, "LEAVE") X(Calltb, 0, "")                                  \
  X(LoadR, 1, "LOAD r") X(LoadI, 2, "LOAD imm") X(LoadD, 1, "LOAD n#")                        \
  X(LoadDNoReg, 0, "") X(LoadM, 0, "") X(XLoad, 1, "XLOAD") X(CLoad, 0, "")                   \
  X(LoadBP, 1, "LOADBP")                                                                      \
  X(StoreD, 1, "STORE") X(StoreBad, 0, "") X(XStore, 1, "XSTORE") X(CStore, 0, "")            \
  X(StorBP, 1, "STORBP")

// Every handler: the plain ones, then the fused sequences in table order.
enum class Handler : uint8_t {
#define ZELK_PLAIN_ENUM(name, words, text) name,
  ZELK_PLAIN_HANDLERS(ZELK_PLAIN_ENUM)
#undef ZELK_PLAIN_ENUM
#define ZELK_FUSED_ENUM(name, ...) name,
  ZELK_FUSED_SEQUENCES(ZELK_FUSED_ENUM)
#undef ZELK_FUSED_ENUM
};

inline constexpr int kPlainHandlerCount = 0
#define ZELK_PLAIN_COUNT(name, words, text) +1
    ZELK_PLAIN_HANDLERS(ZELK_PLAIN_COUNT)
#undef ZELK_PLAIN_COUNT
    ;
inline constexpr int kFusedCount = 0
#define ZELK_FUSED_COUNT(name, ...) +1
    ZELK_FUSED_SEQUENCES(ZELK_FUSED_COUNT)
#undef ZELK_FUSED_COUNT
    ;
inline constexpr int kHandlerCount = kPlainHandlerCount + kFusedCount;

constexpr int Index(Handler h) { return static_cast<int>(h); }
constexpr bool IsFused(Handler h) { return Index(h) >= kPlainHandlerCount; }

// The length in words of a plain handler's instruction when it may stand in a fused sequence,
// else 0.
inline constexpr std::array<uint8_t, kPlainHandlerCount> kWords = {
#define ZELK_PLAIN_WORDS(name, words, text) words,
    ZELK_PLAIN_HANDLERS(ZELK_PLAIN_WORDS)
#undef ZELK_PLAIN_WORDS
};
constexpr int WordsOf(Handler h) { return IsFused(h) ? 0 : kWords[static_cast<size_t>(Index(h))]; }

// Unconditional jumps to a target known to lie in the program: a fused sequence goes on at the
// target (a CALL with the ENTER at the called method, a BRA with the code it jumps to).
constexpr bool Follows(Handler h) { return h == Handler::Bra || h == Handler::Call; }
// Jumps to a target known only when they run, which must be checked against the program.
constexpr bool JumpsAnywhere(Handler h) {
  return h == Handler::Return || h == Handler::BraFar || h == Handler::BccFar || h == Handler::LoopFar ||
         h == Handler::CallFar;
}
// Whether the instruction after it in straight-line order may run next.
constexpr bool FallsThrough(Handler h) {
  return h != Handler::Bra && h != Handler::Call && h != Handler::Return && h != Handler::BraFar &&
         h != Handler::CallFar;
}

// The registers a plain handler reads and writes through its register fields (Ra, Rb, and Ra
// written), and those it writes by number, a bit per register (LOOP: RL; CLEARA and POPA: RX
// .. RB; CLEARG and POPG: R1 .. R6).
struct RegisterUse {
  bool readsA = false, readsB = false, writesA = false;
  uint16_t writesFixed = 0;
};
constexpr RegisterUse RegistersOf(Handler h) {
  using H = Handler;
  switch (h) {
    case H::Inc: case H::Dec: return {true, false, true, 0};
    case H::AddR: case H::SubR: case H::MulR: case H::DivR: case H::ShlR: case H::ShrR: case H::AndR: case H::OrR:
      return {true, true, true, 0};
    case H::AddI: case H::SubI: case H::MulI: case H::DivI: case H::ShlI: case H::ShrI: case H::AndI: case H::OrI:
    case H::AddD: case H::SubD: case H::MulD: case H::DivD: case H::ShlD: case H::ShrD: case H::AndD: case H::OrD:
      return {true, false, true, 0};
    case H::NotR: case H::NegR: return {false, true, true, 0};
    case H::NotI: case H::NegI: case H::NotD: case H::NegD: return {false, false, true, 0};
    case H::CmpR: return {true, true, false, 0};
    case H::CmpI: case H::CmpD: return {true, false, false, 0};
    case H::Loop: case H::LoopFar: return {false, false, false, 1u << 2};
    case H::Push: return {true, false, false, 0};
    case H::Pop: return {false, false, true, 0};
    case H::ClearA: case H::PopA: return {false, false, false, 0x1f8};    // registers 3 .. 8
    case H::ClearG: case H::PopG: return {false, false, false, 0x7e00};   // registers 9 .. 14
    case H::LoadR: case H::XLoad: return {false, true, true, 0};
    case H::LoadI: case H::LoadD: case H::LoadBP: return {false, false, true, 0};
    case H::StoreD: case H::StorBP: return {true, false, false, 0};
    case H::XStore: return {true, true, false, 0};
    default: return {};
  }
}

// An instruction of a fused sequence: its plain handler and, for Ra and Rb, the instruction of
// the sequence (counted from 0) whose result it takes, or -1 to read the register. Taking a
// result is how the code generators chain instructions through a register; the handler then
// passes the value on without reading back the register just written, and the decoder chooses
// the row only where the register fields show that chain.
struct Element {
  constexpr Element(Handler h) : handler(h) {}  // NOLINT: a plain handler stands for itself
  constexpr Element(Handler h, int fromA, int fromB)
      : handler(h), a(static_cast<int8_t>(fromA)), b(static_cast<int8_t>(fromB)) {}
  Handler handler;
  int8_t a = -1, b = -1;
};
// Ra (TakesA), Rb (TakesB) or both (TakesAB) the result of instruction k of the sequence.
constexpr Element TakesA(Handler h, int k) { return Element(h, k, -1); }
constexpr Element TakesB(Handler h, int k) { return Element(h, -1, k); }
constexpr Element TakesAB(Handler h, int ka, int kb) { return Element(h, ka, kb); }

// Which code generator's output a fused sequence is taken from (the test that every row is
// produced compiles programs with the one named).
enum class FusedFrom : uint8_t { kDefaultCode, kOptimizedCode, kBothCodes };

// The most instructions a fused sequence runs.
inline constexpr int kMaxFusedLength = 8;

// One row of the table of fused sequences.
struct FusedRow {
  Handler handler;
  FusedFrom from;
  std::string_view name;
  int length = 0;  // instructions
  std::array<Handler, kMaxFusedLength> elements{};
  // The instruction whose result each instruction takes as Ra and as Rb, or -1 (Element).
  std::array<int8_t, kMaxFusedLength> takesA{}, takesB{};
  // The word of each instruction, counted from the first one's word, or from the target of
  // the jump before it when that jump is followed (Follows).
  std::array<uint8_t, kMaxFusedLength> offsets{};
  bool jumpsAnywhere = false;  // one of its instructions jumps to a target found when it runs
  // When SP moves only by pushes and pops (PUSH, POP, CALL): the most words it goes below and
  // above where it starts, so that one check up front shows that none of them fails.
  bool stackKnown = true;
  int stackBelow = 0, stackAbove = 0;
  // Whether BP stays as it is (no ENTER or LEAVE), so that the data word of a LOADBP or
  // STORBP is known before the first instruction runs; how many of them come before the
  // first jump the row follows (whose words the handler can find without reading a target).
  bool frameKnown = true;
  int frameAccesses = 0;
  int followedAt = kMaxFusedLength;  // the first jump the row follows, or kMaxFusedLength
};

// How a plain handler moves SP: a push or a pop of one word (+1 / -1 below), nothing (0), or
// otherwise (returns false).
constexpr bool StackStep(Handler h, int& below) {
  switch (h) {
    case Handler::Push: case Handler::Call: below = 1; return true;
    case Handler::Pop: below = -1; return true;
    case Handler::Return: case Handler::Enter: case Handler::Leave: case Handler::PushA: case Handler::PopA:
    case Handler::PushG: case Handler::PopG: case Handler::CallFar:
      return false;
    default: below = 0; return true;
  }
}

namespace fused_detail {
using enum Handler;
constexpr FusedRow Row(Handler handler, FusedFrom from, std::string_view name, std::initializer_list<Element> elements) {
  FusedRow row{handler, from, name};
  int offset = 0;
  int depth = 0;  // words pushed so far
  for (const Element& e : elements) {
    const Handler h = e.handler;
    row.elements[static_cast<size_t>(row.length)] = h;
    row.takesA[static_cast<size_t>(row.length)] = e.a;
    row.takesB[static_cast<size_t>(row.length)] = e.b;
    row.offsets[static_cast<size_t>(row.length)] = static_cast<uint8_t>(offset);
    offset = Follows(h) ? 0 : offset + WordsOf(h);
    row.jumpsAnywhere = row.jumpsAnywhere || JumpsAnywhere(h);
    int step = 0;
    row.stackKnown = row.stackKnown && StackStep(h, step);
    depth += step;
    row.stackBelow = std::max(row.stackBelow, depth);
    row.stackAbove = std::max(row.stackAbove, -depth);
    row.frameKnown = row.frameKnown && h != Handler::Enter && h != Handler::Leave;
    if ((h == Handler::LoadBP || h == Handler::StorBP) && row.length < row.followedAt) ++row.frameAccesses;
    if (Follows(h) && row.length < row.followedAt) row.followedAt = row.length;
    ++row.length;
  }
  return row;
}
using enum FusedFrom;
inline constexpr std::array<FusedRow, kFusedCount> kRows = {
#define ZELK_FUSED_ROW(name, from, ...) Row(Handler::name, from, #name, {__VA_ARGS__}),
    ZELK_FUSED_SEQUENCES(ZELK_FUSED_ROW)
#undef ZELK_FUSED_ROW
};
}  // namespace fused_detail

// The table of fused sequences, in table order.
inline constexpr const std::array<FusedRow, kFusedCount>& kFusedRows = fused_detail::kRows;

constexpr int RowOf(Handler h) { return Index(h) - kPlainHandlerCount; }
constexpr const FusedRow& FusedRowOf(Handler h) { return kFusedRows[static_cast<size_t>(RowOf(h))]; }

// Whether a row can run as one handler: at least two instructions, each of which may stand in
// a sequence, and only the last one leaving straight-line order for good (a BRA or CALL
// whose target the sequence goes on at excepted).
constexpr bool WellFormed(const FusedRow& row) {
  if (row.length < 2 || row.length > kMaxFusedLength) return false;
  for (int k = 0; k < row.length; ++k) {
    const Handler h = row.elements[static_cast<size_t>(k)];
    if (IsFused(h) || WordsOf(h) == 0) return false;
    const bool last = k == row.length - 1;
    if (!last && !FallsThrough(h) && !Follows(h)) return false;
    // A result taken comes from an earlier instruction that writes Ra, into a field read.
    const auto takes = [&](int from, bool reads) {
      return from < 0 || (reads && from < k && RegistersOf(row.elements[static_cast<size_t>(from)]).writesA);
    };
    if (!takes(row.takesA[static_cast<size_t>(k)], RegistersOf(h).readsA)) return false;
    if (!takes(row.takesB[static_cast<size_t>(k)], RegistersOf(h).readsB)) return false;
  }
  return true;
}
constexpr bool AllRowsWellFormed() {
  for (const FusedRow& row : kFusedRows)
    if (!WellFormed(row)) return false;
  return true;
}
static_assert(AllRowsWellFormed(),
              "a fused sequence holds an instruction of no fixed length, one that may fail after it "
              "changed something, one that leaves straight-line order before its end, or takes a "
              "result that no earlier instruction of it writes");
constexpr bool OneRowPerSequence() {
  for (size_t i = 0; i < kFusedRows.size(); ++i)
    for (size_t j = i + 1; j < kFusedRows.size(); ++j)
      if (kFusedRows[i].length == kFusedRows[j].length &&
          std::equal(kFusedRows[i].elements.begin(), kFusedRows[i].elements.begin() + kFusedRows[i].length,
                     kFusedRows[j].elements.begin()))
        return false;
  return true;
}
static_assert(OneRowPerSequence(), "two rows of the table run the same instructions");
static_assert(kHandlerCount <= 256, "handlers are numbered in a byte");

struct cSlot {
  // The address of op's code in the interpreter, filled in by cCode::ThreadedSlots, so that
  // dispatch is one indirect jump.
  const void* handler = nullptr;
  Handler op = Handler::Off;
  uint8_t a = 0;  // Ra
  uint8_t b = 0;  // Rb
  uint8_t n = 0;  // branch condition mask
  int32_t x = 0;  // the operand: immediate (the next word), data index, offset, address or code
};

// Which fused sequences the decoder may choose (all by default): a tool that measures what a
// row is worth decodes without it.
using FusedMask = std::array<bool, kFusedCount>;
constexpr FusedMask AllFusedRows() {
  FusedMask mask{};
  mask.fill(true);
  return mask;
}

// Fills slots[0 .. count + 1] from words[0 .. count + 1] (the two guard words past the
// program read 0 and get Off slots).
void DecodeCode(const int32_t* words, int32_t count, cSlot* slots, const FusedMask& rows = AllFusedRows());

// The handler's name as the table writes it ("LoadBP_LoadR", "Push").
std::string_view HandlerName(Handler h);
// The instructions a handler runs as the docs write them ("LOADBP; LOAD r; PUSH").
std::string HandlerText(Handler h);

// The slots of the words a fused sequence at slot `at` runs, in order (the first is `at`); the
// slot alone for a plain handler. Only jumps the sequence follows leave straight-line order.
int FusedWordsAt(std::span<const cSlot> slots, int32_t at, std::array<int32_t, kMaxFusedLength>& words);

// One line describing slot `at` for a debug dump of the decoded code, without a line end:
// the address, the word, the handler and its unpacked operands, and for a fused handler the
// words it runs ("     12  44F40000  LoadBP_LoadR_Push      a=R4 x=-2   runs 12 13 14").
std::string FormatSlot(std::span<const cSlot> slots, const int32_t* words, int32_t at);

}  // namespace zelk
