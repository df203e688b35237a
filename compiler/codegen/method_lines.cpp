/*
 * Works out what each method line does to the scratch registers R1..R6 (as bit masks), to data
 * memory and to control flow, then rewrites a method's lines in three passes built on that record.
 * DropDeadLoads runs a backward liveness analysis to a fixed point, resolving branch targets by
 * label text. It then drops removable lines whose results nobody reads and folds a register copy
 * into the push that follows it. ForwardLoads walks forward, remembering which frame word or field
 * each register holds, and drops reloads of that word. InvertBranchesOverJumps removes unreachable
 * jumps and jumps to the next line, then merges a conditional branch with the jump after it. Each
 * pass builds a new vector by moving the kept lines and replaces the input with it.
 */
#include "compiler/codegen/method_lines.h"

#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace zelk {
namespace {

using Flow = Effects::Flow;
using Memory = Effects::Memory;

constexpr int kR4 = 4;
// Sizes the per-register table in ForwardLoads, so indices 1..6 name R1..R6 directly.
constexpr int kR6 = 6;

// The scratch register operand i names (1 .. 6), or 0.
int ScratchOf(const Instruction& instruction, size_t i) {
  // A missing operand, a non-register operand (an immediate or data word) or a register outside
  // R1..R6 all give 0, so callers can treat 0 as "no scratch register".
  if (i >= instruction.operands.Count() || instruction.operands.At(i).kind != OperandKind::kRegister) return 0;
  const int reg = instruction.operands.At(i).value;
  return reg >= R1 && reg <= R6 ? reg - R1 + 1 : 0;
}

// Maps 0 to an empty mask, so non-scratch operands add nothing to reads or writes; for example,
// scratch 3 gives bit value 4.
unsigned BitOf(int scratch) { return scratch != 0 ? ScratchBit(scratch) : 0u; }

// An instruction whose register use is not known here (library calls, asm lines, THROW): it may
// read and write every scratch register and any memory.
Effects Opaque() {
  Effects effects;
  effects.reads = kAllScratch;
  effects.writes = kAllScratch;
  effects.memory = Memory::kClobber;
  return effects;
}

bool IsConditionalBranch(Op op) {
  switch (op) {
    case Op::BEQ: case Op::BNE: case Op::BGR: case Op::BGE: case Op::BLS: case Op::BLE: case Op::BMI: case Op::BPL:
      return true;
    default: return false;
  }
}

// The branch taken exactly when the given one is not (after the same CMP).
std::optional<Op> OppositeBranch(Op op) {
  switch (op) {
    case Op::BEQ: return Op::BNE;
    case Op::BNE: return Op::BEQ;
    case Op::BGR: return Op::BLE;
    case Op::BLE: return Op::BGR;
    case Op::BGE: return Op::BLS;
    case Op::BLS: return Op::BGE;
    default: return std::nullopt;
  }
}

bool IsDataWord(const Instruction& instruction, size_t i) {
  return i < instruction.operands.Count() && instruction.operands.At(i).kind == OperandKind::kDataWord;
}

// Asm lines count as kNext: their register effects are opaque, but control still falls through to
// the next line.
Flow FlowOf(const MethodLine& line) {
  if (line.kind == MethodLine::Kind::kLabel) return Flow::kLabel;
  if (line.kind != MethodLine::Kind::kInstruction) return Flow::kNext;
  const Op op = line.instruction.op;
  if (op == Op::BRA) return Flow::kJump;
  if (op == Op::RETURN) return Flow::kStop;
  return IsConditionalBranch(op) ? Flow::kCondJump : Flow::kNext;
}

}  // namespace

Effects EffectsOf(const MethodLine& line) {
  Effects effects;
  effects.flow = FlowOf(line);
  if (line.kind == MethodLine::Kind::kLabel) return effects;
  if (line.kind == MethodLine::Kind::kAsm || line.instruction.spelling == Spelling::kCall) return Opaque();
  const Instruction& instruction = line.instruction;
  const int a = ScratchOf(instruction, 0);
  const int b = ScratchOf(instruction, 1);
  switch (instruction.op) {
    // Branches only test the flags, so they read and write no scratch register.
    case Op::BRA: case Op::BEQ: case Op::BNE: case Op::BGR: case Op::BGE: case Op::BLS: case Op::BLE:
    case Op::BMI: case Op::BPL:
      return effects;
    case Op::RETURN:  // a method's value goes back in R4
      effects.reads = ScratchBit(kR4);
      return effects;
    // Reads no register, because the arguments were already pushed. Liveness therefore treats
    // every scratch register as dead just before a CALL, which lets a removable load there be
    // dropped.
    case Op::CALL:  // the method may change every register and any memory
      effects.writes = kAllScratch;
      effects.memory = Memory::kClobber;
      return effects;
    case Op::ENTER: case Op::LEAVE:  // frame offsets mean other words from here on
      effects.memory = Memory::kClobber;
      return effects;
    case Op::PUSH: effects.reads = BitOf(a); return effects;
    case Op::POP: effects.writes = BitOf(a); return effects;
    // Example: LOAD R2 R3 gives writes 2, reads 4, reg 2 and copyFrom 3. LOAD R1 5 reads nothing,
    // since an immediate is not a scratch register.
    case Op::LOAD:  // LOAD d s | d n | d n# | machine register d, s
      effects.writes = BitOf(a);
      effects.reads = BitOf(b);
      effects.reg = a;
      if (a != 0 && b != 0) effects.copyFrom = b;
      if (a != 0 && IsDataWord(instruction, 1)) {
        effects.memory = Memory::kLoadField;
        effects.word = instruction.operands.At(1).value;
      }
      return effects;
    // The second operand's value is taken as the frame offset.
    case Op::LOADBP:
      effects.writes = BitOf(a);
      effects.reg = a;
      effects.memory = a != 0 ? Memory::kLoadFrame : Memory::kNone;
      effects.word = instruction.operands.At(1).value;
      return effects;
    case Op::STORE: case Op::STORBP:
      effects.reads = BitOf(a);
      effects.reg = a;
      effects.memory = instruction.op == Op::STORE ? Memory::kStoreField : Memory::kStoreFrame;
      effects.word = instruction.operands.At(1).value;
      return effects;
    // Memory stays kNone: the address is only known at run time, so ForwardLoads records nothing,
    // though it still forgets what register a held.
    case Op::XLOAD:
      effects.reads = BitOf(b);
      effects.writes = BitOf(a);
      return effects;
    // The stored word depends on a run-time address, so every remembered word is forgotten.
    case Op::XSTORE:
      effects.reads = BitOf(a) | BitOf(b);
      effects.memory = Memory::kClobber;
      return effects;
    case Op::ADD: case Op::SUB: case Op::MUL: case Op::DIV: case Op::AND: case Op::OR:
      effects.reads = BitOf(a) | BitOf(b);
      effects.writes = BitOf(a);
      return effects;
    case Op::CMP: effects.reads = BitOf(a) | BitOf(b); return effects;
    case Op::NEG: case Op::NOT:  // Ra = op B
      effects.reads = BitOf(b);
      effects.writes = BitOf(a);
      return effects;
    // Unknown operations keep the flow computed above, so liveness still follows their branches.
    default: {
      Effects opaque = Opaque();
      opaque.flow = effects.flow;
      return opaque;
    }
  }
}

void DropDeadLoads(std::vector<MethodLine>& lines) {
  const size_t n = lines.size();
  std::vector<Effects> effects;
  effects.reserve(n);
  std::map<std::string_view, size_t, std::less<>> labels;
  for (size_t i = 0; i < n; ++i) {
    effects.push_back(EffectsOf(lines[i]));
    if (lines[i].kind == MethodLine::Kind::kLabel) labels.emplace(lines[i].text, i);
  }
  // The extra entry liveIn[n] stays 0: nothing is live after the last line.
  std::vector<unsigned> liveIn(n + 1, 0);
  // A target with no label in this method (a jump out of it) keeps all six registers live.
  auto liveAt = [&](std::string_view target) {
    auto found = labels.find(target);
    return found == labels.end() ? kAllScratch : liveIn[found->second];
  };
  auto liveOut = [&](size_t i) {
    switch (effects[i].flow) {
      case Flow::kJump: return liveAt(lines[i].instruction.Target());
      case Flow::kCondJump: return liveAt(lines[i].instruction.Target()) | liveIn[i + 1];
      case Flow::kStop: return 0u;
      default: return liveIn[i + 1];
    }
  };
  // Masks only grow from 0 and are bounded to six bits, so the loop ends. Visiting lines backward
  // settles straight-line code in one sweep; loops need further sweeps.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      unsigned in = (liveOut(i) & ~effects[i].writes) | effects[i].reads;
      if (in != liveIn[i]) {
        liveIn[i] = in;
        changed = true;
      }
    }
  }
  // Computed before any line moves: the label keys view the lines' texts.
  std::vector<unsigned> liveAfter(n);
  for (size_t i = 0; i < n; ++i) liveAfter[i] = liveOut(i);
  std::vector<MethodLine> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const Effects& line = effects[i];
    // Example: a removable LOAD R1 -1 whose R1 is overwritten before any read has liveAfter
    // without bit 1, so it is dropped.
    if (lines[i].removable && (liveAfter[i] & line.writes) == 0) continue;
    // Example: LOAD R2 R3 followed by a forwardable PUSH R2, with R2 not live after the push,
    // becomes PUSH R3 alone. The copy is skipped here and the rewritten push is kept on the next
    // iteration. Indices still match liveAfter because lines has not been reindexed.
    if (line.copyFrom != 0 && i + 1 < n && lines[i + 1].forwardable &&
        ScratchOf(lines[i + 1].instruction, 0) == line.reg && (liveAfter[i + 1] & ScratchBit(line.reg)) == 0) {
      lines[i + 1].instruction.operands.SetRegister(0, ScratchRegister(line.copyFrom));
      continue;
    }
    kept.push_back(std::move(lines[i]));
  }
  lines = std::move(kept);
}

void ForwardLoads(std::vector<MethodLine>& lines) {
  struct Held {
    Memory kind = Memory::kNone;  // LoadFrame or LoadField
    int word = 0;
  };
  // Slot 0 is never matched by a load, because loads into non-scratch registers get Memory::kNone
  // or reg 0.
  Held held[kR6 + 1];
  auto forgetAll = [&] {
    for (Held& h : held) h = Held{};
  };
  std::vector<MethodLine> kept;
  kept.reserve(lines.size());
  for (MethodLine& line : lines) {
    const Effects effects = EffectsOf(line);
    // Other paths can enter at a label, and code after a jump or return is only reached through a
    // label. A conditional branch keeps the state, since its fall-through path has it.
    if (effects.flow == Flow::kLabel || effects.flow == Flow::kJump || effects.flow == Flow::kStop ||
        effects.memory == Memory::kClobber) {
      forgetAll();
    }
    // A store is recorded as the matching load kind, so STORBP R1 [3] followed by LOADBP R1 [3]
    // compares equal and the load is dropped.
    const Memory kind = effects.memory == Memory::kStoreFrame   ? Memory::kLoadFrame
                        : effects.memory == Memory::kStoreField ? Memory::kLoadField
                                                               : effects.memory;
    const bool load = effects.memory == Memory::kLoadFrame || effects.memory == Memory::kLoadField;
    // Only a reload into the same register is dropped; another register holding the word does not
    // count.
    if (load && held[effects.reg].kind == kind && held[effects.reg].word == effects.word) continue;
    // Clears every written register, including the load's own target, which is recorded again
    // below.
    for (int r = 1; r <= kR6; ++r) {
      if ((effects.writes & ScratchBit(r)) != 0) held[r] = Held{};
    }
    // A store makes other registers' copies of that word stale. Frame words and fields are tracked
    // as separate kinds even when their numbers match.
    if (effects.memory == Memory::kStoreFrame || effects.memory == Memory::kStoreField) {
      for (Held& h : held) {
        if (h.kind == kind && h.word == effects.word) h = Held{};
      }
    }
    if (kind == Memory::kLoadFrame || kind == Memory::kLoadField) held[effects.reg] = {kind, effects.word};
    kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

void InvertBranchesOverJumps(std::vector<MethodLine>& lines) {
  auto flowOf = [](const MethodLine& line) { return FlowOf(line); };
  std::vector<MethodLine> reached;
  reached.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    MethodLine& line = lines[i];
    const bool jump = flowOf(line) == Flow::kJump;
    // The previously kept line is a jump or return with no label between, so this jump cannot be
    // reached.
    if (jump && !reached.empty() && (flowOf(reached.back()) == Flow::kJump || flowOf(reached.back()) == Flow::kStop)) {
      continue;
    }
    // A jump to one of the labels right after it.
    bool next = false;
    // Scans the run of labels right after the jump. If any of them is the target, the jump does
    // nothing.
    for (size_t j = i + 1; jump && j < lines.size() && lines[j].kind == MethodLine::Kind::kLabel; ++j) {
      next = next || lines[j].text == line.instruction.Target();
    }
    if (next) continue;
    reached.push_back(std::move(line));
  }
  lines = std::move(reached);
  std::vector<MethodLine> kept;
  kept.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    MethodLine& line = lines[i];
    // Example: BEQ A; BRA B; A: becomes BNE B; A:. Label A is kept because other lines may branch
    // to it.
    if (flowOf(line) == Flow::kCondJump && i + 2 < lines.size() && flowOf(lines[i + 1]) == Flow::kJump &&
        lines[i + 2].kind == MethodLine::Kind::kLabel && lines[i + 2].text == line.instruction.Target()) {
      if (std::optional<Op> opposite = OppositeBranch(line.instruction.op)) {
        line.instruction.op = *opposite;
        line.instruction.SetTarget(lines[i + 1].instruction.Target());
        kept.push_back(std::move(line));
        // Skips the BRA, whose target now lives on the inverted branch.
        ++i;  // the jump is no longer needed
        continue;
      }
    }
    kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

}  // namespace zelk
