// How calls are written, the same in both code generators. A method call pushes its
// arguments, CALLs the method's label and drops the arguments again with one POP of R6 each.
// A library call is one instruction, spelled as a call: its operands name the result register
// (when the instruction writes one), then the registers of the first two expression arguments
// (R1, then R2; R1 for both when there is a result register, as both are evaluated into R1),
// the texts and the constants; a third expression argument has no operand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/instructions.h"
#include "common/word.h"
#include "compiler/codegen/instruction.h"

namespace zelk {

inline Instruction LibraryCallInstruction(const InstructionInfo& row) {
  Instruction call;
  call.op = static_cast<Op>(row.opcode);
  call.spelling = Spelling::kCall;
  return call;
}

// The operand register of the library call's expression argument number `expression` (from 1).
inline std::optional<Reg> ArgumentRegister(int expression, bool result) {
  if (expression == 1 || (expression == 2 && result)) return R1;
  if (expression == 2) return R2;
  return std::nullopt;
}

// A constant argument: its value, or the entry label of the class it names.
inline void AddConstant(Instruction& call, int32_t value, std::string_view className) {
  if (className.empty()) {
    call.operands.Add(value);
    return;
  }
  std::string label(className);
  label.push_back(':');
  call.operands.Add(CodeLabel{label});
}

// "POP     R6 ; discard": drops an argument after a method call.
inline Instruction DiscardInstruction() {
  Instruction discard = MakeInstruction(Op::POP, R6);
  discard.comment = "discard";
  return discard;
}

}  // namespace zelk
