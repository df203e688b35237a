// The code generator of `zlc -O`. From the parser's reports it builds a small expression tree
// of each condition instead of writing the register ladder, and writes code for the tree where
// the condition is used: into a free register, as a comparison straight into a conditional
// branch, with constants folded (by the machine's arithmetic) and immediate operands. The
// instructions of a method are collected as records first; when the method ends, the passes of
// method_lines.h run over them (dead value loads, loads of values a register still holds,
// branches over jumps), then they are written. docs/optimizer.md says what this code keeps of
// the default code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/method_lines.h"
#include "compiler/codegen/program_layout.h"

namespace zelk {

class OptimizingEmitter final : public ProgramLayout {
 public:
  explicit OptimizingEmitter(AssemblyWriter& writer);
  ~OptimizingEmitter() override;

  // After an error the lines of the unfinished method are written as they are.
  void Flush() override;
  void MethodExit(MethodKind kind, std::string_view owner) override;
  void FrameEntry(int localWords) override { Emit(Op::ENTER, localWords); }
  void FrameExit() override { Emit(Op::LEAVE); }

  // The structure of the one-pass code's register ladder is not needed here: a tree is built
  // from the operands and operators.
  void ConditionResult(OperandShape) override {}
  void Comparison(Relation relation, OperandShape second, std::string_view trueLabel,
                  std::string_view endLabel) override;
  void ConditionTrue() override { LoadConstant(-1); }
  void BeginOperators(Precedence, OperandShape) override {}
  void Operator(BinaryOp op, OperandShape right) override;
  void LoadConstant(int32_t value) override;
  void Load(const Variable& variable) override;
  void Unary(UnaryOp op) override;
  void BeginParenthesis() override {}
  void EndParenthesis() override {}
  void BeginIndex() override {}
  void LoadElement(int32_t base) override;

  void BeginMethodCall(std::string_view label, int parameters, int position) override;
  void BeginLibraryCall(const InstructionInfo* instruction, int position) override;
  void BeginArgument() override {}
  void EndArgument() override;
  void TextArgument(std::string_view text) override;
  void ConstantArgument(int32_t value, std::string_view className) override;
  void EndCall() override;
  void DiscardValue() override;

  void Store(const Variable& variable) override;
  void StoreIndex() override {}  // the index stays a tree until the value is known
  void StoreElement(int32_t base) override;
  void ReturnValue() override;
  void IfTest(std::string_view elseLabel) override;
  void BranchAndLabel(std::string_view target, std::string_view label) override;
  void LoopTop(std::string_view topLabel) override;
  void LoopTest(std::string_view exitLabel) override;
  void LoopEnd(std::string_view topLabel, std::string_view exitLabel) override;
  void DoTest(std::string_view topLabel) override;
  void ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel) override;
  void ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel) override;
  void ForEnd(std::string_view stepLabel, std::string_view exitLabel) override;
  void SwitchValue() override;
  void CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                int32_t value) override;
  void SwitchEnd(std::string_view testLabel) override;
  void Branch(std::string_view target) override { EmitJump(Op::BRA, target); }
  void Label(std::string_view label) override { EmitLabel(label); }
  void AsmLine(std::string_view text) override;

  struct Node;
  using NodePtr = std::unique_ptr<Node>;

 private:
  NodePtr Pop();
  void Push(NodePtr node);
  // Replaces the two top values by left op right, folded when both are constants.
  void PushBinary(BinaryOp op);

  // Adds an instruction to the method's lines.
  MethodLine& Emit(Instruction instruction);
  template <typename... Operands>
  MethodLine& Emit(Op op, Operands&&... operands) {
    return Emit(MakeInstruction(op, std::forward<Operands>(operands)...));
  }
  // A load of a condition's value that may go where nothing reads it.
  void EmitRemovable(Reg reg, int32_t value);
  void EmitJump(Op branch, std::string_view target);
  void EmitLabel(std::string_view label);
  void EmitFrameWalk(int links, int32_t offset);
  void EmitCopy(int to, int from);
  void EmitPush(int reg);  // a forwardable push: a call's argument or a saved register

  void Evaluate(const Node& node, int reg);
  void EvaluateBinary(const Node& node, int reg);
  void ApplyRight(const Node& node, const Node& right, int reg);
  void EvaluateCall(const Node& node, int reg);
  void EvaluateLibraryCall(const Node& node, int reg);
  void SaveBelow(int reg);
  void RestoreBelow(int reg);
  // Branches to `target` when the condition's truth equals `when`; R1 receives the
  // condition's value on both ways on (dropped later where nothing reads it).
  void BranchOn(const Node& node, bool when, std::string_view target);

  void FinishMethod();
  void Render(std::vector<MethodLine>& lines);

  std::vector<NodePtr> values_;
  std::vector<NodePtr> calls_;  // the calls whose arguments are being read
  std::vector<MethodLine> lines_;
  // For statements: the lines of each open step, moved behind the body.
  // With a condition that can be written twice, it is also tested after the step, so each
  // iteration runs one conditional branch and no other.
  struct StepCapture {
    size_t start;
    std::vector<MethodLine> lines;
    NodePtr condition;  // the condition to test again after the step, or none
    std::string bodyLabel;
  };
  std::vector<StepCapture> steps_;
  // While statements: where the top label goes, and the condition to test again at the end
  // (then the top label, which continue branches to, stands before that second test).
  struct OpenLoop {
    size_t top;
    std::string topLabel;
    NodePtr condition;
    std::string bodyLabel;
  };
  std::vector<OpenLoop> loops_;
};

}  // namespace zelk
