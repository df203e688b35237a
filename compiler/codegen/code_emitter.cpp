#include "compiler/codegen/code_emitter.h"

#include <utility>

#include "common/check.h"
#include "compiler/codegen/calls.h"

namespace zelk {
namespace {

// Where the one-pass code holds an operand of each shape.
Reg HolderOf(OperandShape shape) {
  switch (shape) {
    case OperandShape::kFactor: return R4;
    case OperandShape::kTerm: return R3;
    case OperandShape::kSum: return R2;
  }
  return R4;
}

Op OperationOf(BinaryOp op) {
  switch (op) {
    case BinaryOp::kMul: return Op::MUL;
    case BinaryOp::kDiv: return Op::DIV;
    case BinaryOp::kAnd: return Op::AND;
    case BinaryOp::kAdd: return Op::ADD;
    case BinaryOp::kSub: return Op::SUB;
    case BinaryOp::kOr: return Op::OR;
  }
  return Op::ADD;
}

}  // namespace

void CodeEmitter::MethodExit(MethodKind kind, std::string_view owner) {
  for (Instruction& instruction : MethodExitInstructions(kind, owner)) Write(std::move(instruction));
  if (kind == MethodKind::kOrdinary) writer_.WriteBlankLine(place_);
}

// ---- conditions and expressions ----

void CodeEmitter::ConditionResult(OperandShape first) { Write(Op::LOAD, R1, HolderOf(first)); }

// R1 becomes -1 when the relation holds, else 0.
void CodeEmitter::Comparison(Relation relation, OperandShape second, std::string_view trueLabel,
                             std::string_view endLabel) {
  Write(Op::CMP, R1, HolderOf(second));
  Write(BranchOf(relation), CodeLabel{trueLabel});
  Write(Op::LOAD, R1, 0);
  Write(Op::BRA, CodeLabel{endLabel});
  WriteLabel(trueLabel);
  Write(Op::LOAD, R1, -1);
  WriteLabel(endLabel);
}

// A product collects in R3, a sum in R2.
void CodeEmitter::BeginOperators(Precedence level, OperandShape first) {
  if (level == Precedence::kTerm) {
    Write(Op::LOAD, R3, R4);
  } else {
    Write(Op::LOAD, R2, HolderOf(first));
  }
}

void CodeEmitter::Operator(BinaryOp op, OperandShape right) {
  if (PrecedenceOf(op) == Precedence::kTerm) {
    Write(OperationOf(op), R3, R4);
  } else {
    Write(OperationOf(op), R2, HolderOf(right));
  }
}

// R5 = the frame base `links` + 1 frames out, plus the word's offset.
void CodeEmitter::FrameWalk(int links, int32_t offset) {
  Write(Op::LOADBP, R5, DataWord{0});
  for (int i = 0; i < links; ++i) {
    Write(Op::LOAD, R6, R5);
    Write(Op::XLOAD, R5, R6);
  }
  Write(Op::ADD, R5, offset);
}

void CodeEmitter::Load(const Variable& variable) {
  switch (variable.kind) {
    case Variable::Kind::kField: Write(Op::LOAD, R4, DataWord{variable.word}); return;
    case Variable::Kind::kFrameWord: Write(Op::LOADBP, R4, DataWord{variable.word}); return;
    case Variable::Kind::kOuterFrameWord:
      FrameWalk(variable.links, variable.word);
      Write(Op::XLOAD, R4, R5);
      return;
    case Variable::Kind::kMachineRegister: Write(Op::LOAD, R4, variable.reg); return;
  }
}

void CodeEmitter::Unary(UnaryOp op) { Write(op == UnaryOp::kNegate ? Op::NEG : Op::NOT, R4, R4); }

void CodeEmitter::SaveRegisters() {
  Write(Op::PUSH, R1);
  Write(Op::PUSH, R2);
  Write(Op::PUSH, R3);
}

// The value to R4, the saved registers back.
void CodeEmitter::RestoreRegisters() {
  Write(Op::LOAD, R4, R1);
  Write(Op::POP, R3);
  Write(Op::POP, R2);
  Write(Op::POP, R1);
}

// The index is in R1; the registers were saved before it.
void CodeEmitter::LoadElement(int32_t base) {
  Write(Op::ADD, R1, base);
  Write(Op::XLOAD, R4, R1);
  Write(Op::POP, R3);
  Write(Op::POP, R2);
  Write(Op::POP, R1);
}

// ---- calls ----

// A call as the first factor of a condition finds nothing to save yet.
void CodeEmitter::BeginMethodCall(std::string_view label, int parameters, int position) {
  if (position > 1) SaveRegisters();
  OpenCall call;
  call.position = position;
  call.label = label;
  call.parameters = parameters;
  calls_.push_back(std::move(call));
}

// The result register is R4 for the first factor of a condition, else R1.
void CodeEmitter::BeginLibraryCall(const InstructionInfo* instruction, int position) {
  if (position > 1) SaveRegisters();
  OpenCall call;
  call.library = true;
  call.position = position;
  call.row = instruction;
  if (instruction != nullptr) {
    call.instruction = LibraryCallInstruction(*instruction);
    if (instruction->result) call.instruction.operands.Add(position == 1 ? R4 : R1);
  }
  calls_.push_back(std::move(call));
}

// The second expression argument of a call without a result register goes to R2: the first
// waits on the stack meanwhile.
void CodeEmitter::BeginArgument() {
  OpenCall& call = calls_.back();
  if (!call.library) return;
  const int index = ++call.expressions;
  if (std::optional<Reg> reg = ArgumentRegister(index, call.row->result)) call.instruction.operands.Add(*reg);
  if (index == 2 && !call.row->result) Write(Op::PUSH, R1);
}

void CodeEmitter::EndArgument() {
  const OpenCall& call = calls_.back();
  if (!call.library) {
    Write(Op::PUSH, R1);
  } else if (call.expressions == 2 && !call.row->result) {
    Write(Op::LOAD, R2, R1);
    Write(Op::POP, R1);
  }
}

void CodeEmitter::TextArgument(std::string_view text) { calls_.back().instruction.operands.Add(InlineText{text}); }

void CodeEmitter::ConstantArgument(int32_t value, std::string_view className) {
  AddConstant(calls_.back().instruction, value, className);
}

// A method leaves its value in R4 and R1. A library call without a result register leaves its
// value in R1; as the first factor of a condition the value is expected in R4.
void CodeEmitter::EndCall() {
  OpenCall call = std::move(calls_.back());
  calls_.pop_back();
  if (call.library) {
    ZELK_CHECK(call.row != nullptr, "a call of an instruction that cannot be called");
    Write(std::move(call.instruction));
    if (call.position == 1 && !call.row->result) Write(Op::LOAD, R4, R1);
  } else {
    Write(Op::CALL, CodeLabel{call.label});
    for (int i = 0; i < call.parameters; ++i) Write(DiscardInstruction());
  }
  if (call.position > 1) RestoreRegisters();
}

// ---- statements ----

void CodeEmitter::Store(const Variable& variable) {
  switch (variable.kind) {
    case Variable::Kind::kField: Write(Op::STORE, R1, DataWord{variable.word}); return;
    case Variable::Kind::kFrameWord: Write(Op::STORBP, R1, DataWord{variable.word}); return;
    case Variable::Kind::kOuterFrameWord:
      FrameWalk(variable.links, variable.word);
      Write(Op::XSTORE, R1, R5);
      return;
    case Variable::Kind::kMachineRegister: Write(Op::LOAD, variable.reg, R1); return;
  }
}

// The index was pushed; the value is in R1.
void CodeEmitter::StoreElement(int32_t base) {
  Write(Op::POP, R2);
  Write(Op::ADD, R2, base);
  Write(Op::XSTORE, R1, R2);
}

void CodeEmitter::IfTest(std::string_view elseLabel) {
  Instruction test = MakeInstruction(Op::CMP, R1, 0);
  test.spelling = Spelling::kNarrow;
  Write(std::move(test));
  Write(Op::BEQ, CodeLabel{elseLabel});
}

void CodeEmitter::BranchAndLabel(std::string_view target, std::string_view label) {
  Write(Op::BRA, CodeLabel{target});
  WriteLabel(label);
}

void CodeEmitter::LoopTest(std::string_view exitLabel) {
  Write(Op::CMP, R1, 0);
  Write(Op::BEQ, CodeLabel{exitLabel});
}

void CodeEmitter::DoTest(std::string_view topLabel) {
  Write(Op::CMP, R1, 0);
  Write(Op::BNE, CodeLabel{topLabel});
}

// Condition, step, body: the test goes to the body, the step to the condition.
void CodeEmitter::ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel) {
  Write(Op::CMP, R1, 0);
  Write(Op::BEQ, CodeLabel{exitLabel});
  Write(Op::BRA, CodeLabel{bodyLabel});
  WriteLabel(stepLabel);
}

// The switch value stays on the stack: POP and PUSH read it.
void CodeEmitter::CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                           int32_t value) {
  WriteLabel(testLabel);
  Write(Op::POP, R1);
  Write(Op::PUSH, R1);
  Write(Op::CMP, R1, value);
  Write(Op::BNE, CodeLabel{nextLabel});
  WriteLabel(bodyLabel);
}

void CodeEmitter::SwitchEnd(std::string_view testLabel) {
  WriteLabel(testLabel);
  Write(Op::POP, R1);
}

}  // namespace zelk
