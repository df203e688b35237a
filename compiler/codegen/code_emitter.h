// The default code generator: the one-pass register ladder, written as the parser reports.
// A factor's value goes to R4, a term's (a product) to R3, a sum's to R2 and a condition's to
// R1; calls save R1-R3 on the stack unless they are the first factor of their condition.
// Nothing is held back: every line is in the writer when the report that made it returns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/program_layout.h"

namespace zelk {

class CodeEmitter final : public ProgramLayout {
 public:
  explicit CodeEmitter(AssemblyWriter& writer) : ProgramLayout(writer) {}

  void Flush() override {}
  void MethodExit(MethodKind kind, std::string_view owner) override;
  void FrameEntry(int localWords) override { Write(Op::ENTER, localWords); }
  void FrameExit() override { Write(Op::LEAVE); }

  void ConditionResult(OperandShape first) override;
  void Comparison(Relation relation, OperandShape second, std::string_view trueLabel,
                  std::string_view endLabel) override;
  void ConditionTrue() override { Write(Op::LOAD, R1, -1); }
  void BeginOperators(Precedence level, OperandShape first) override;
  void Operator(BinaryOp op, OperandShape right) override;
  void LoadConstant(int32_t value) override { Write(Op::LOAD, R4, value); }
  void Load(const Variable& variable) override;
  void Unary(UnaryOp op) override;
  void BeginParenthesis() override { SaveRegisters(); }
  void EndParenthesis() override { RestoreRegisters(); }
  void BeginIndex() override { SaveRegisters(); }
  void LoadElement(int32_t base) override;

  void BeginMethodCall(std::string_view label, int parameters, int position) override;
  void BeginLibraryCall(const InstructionInfo* instruction, int position) override;
  void BeginArgument() override;
  void EndArgument() override;
  void TextArgument(std::string_view text) override;
  void ConstantArgument(int32_t value, std::string_view className) override;
  void EndCall() override;
  void DiscardValue() override {}  // the value stays in R4

  void Store(const Variable& variable) override;
  void StoreIndex() override { Write(Op::PUSH, R1); }
  void StoreElement(int32_t base) override;
  void ReturnValue() override {}  // the value is in R1, where the method's exit takes it
  void IfTest(std::string_view elseLabel) override;
  void BranchAndLabel(std::string_view target, std::string_view label) override;
  void LoopTop(std::string_view topLabel) override { WriteLabel(topLabel); }
  void LoopTest(std::string_view exitLabel) override;
  void LoopEnd(std::string_view topLabel, std::string_view exitLabel) override { BranchAndLabel(topLabel, exitLabel); }
  void DoTest(std::string_view topLabel) override;
  void ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel) override;
  void ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel) override {
    BranchAndLabel(conditionLabel, bodyLabel);
  }
  void ForEnd(std::string_view stepLabel, std::string_view exitLabel) override { BranchAndLabel(stepLabel, exitLabel); }
  void SwitchValue() override { Write(Op::PUSH, R1); }
  void CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                int32_t value) override;
  void SwitchEnd(std::string_view testLabel) override;
  void Branch(std::string_view target) override { Write(Op::BRA, CodeLabel{target}); }
  void Label(std::string_view label) override { WriteLabel(label); }
  void AsmLine(std::string_view text) override { writer_.WriteAsm(text, place_); }

 private:
  // A call being compiled. A library call's instruction collects its operands as the
  // arguments are read: the result register first, then R1 and R2 for the first two
  // expression arguments (R1 for both when the call has a result register), texts and constants.
  struct OpenCall {
    bool library = false;
    int position = 0;
    std::string label;  // a method's
    int parameters = 0;
    const InstructionInfo* row = nullptr;  // a library call's
    Instruction instruction;
    int expressions = 0;
  };

  void SaveRegisters();
  void RestoreRegisters();
  void FrameWalk(int links, int32_t offset);

  std::vector<OpenCall> calls_;
};

}  // namespace zelk
