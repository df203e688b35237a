// The code generator of `zlc -O`. The parser reports each condition as it reads it; this
// emitter builds a small expression tree from those reports instead of writing the register
// ladder, and writes code for the tree where the condition is used: into a free register, as
// a comparison straight into a conditional branch, with constants folded and immediate
// operands. The lines of a method are collected first; when the method ends, a backward pass
// over them drops the loads of condition values that no later instruction reads, then the
// lines are written. docs/optimizer.md says what this code keeps of the default code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/codegen/code_emitter.h"

namespace zelk {

enum class BinaryOp : int;  // the tree's arithmetic and bitwise operators

class OptimizingEmitter : public CodeEmitter {
 public:
  OptimizingEmitter(OutputMode mode, std::FILE* stream = nullptr);
  ~OptimizingEmitter() override;

  void Flush() override;

  void MethodExit() override;
  void InitExit() override;
  void RunExit(std::string_view owner) override;
  void EventExit() override;
  void FrameEntry(int localWords) override;
  void FrameExit() override;

  void LoadConstant(int value) override;
  void LoadField(int word) override;
  void LoadFrameWord(int offset) override;
  void LoadOuterFrameWord(int links, int offset) override;
  void LoadMachineRegister(std::string_view name) override;
  void LoadArrayElement(int base) override;
  void Negate() override;
  void LogicalNot() override;
  void TermStart() override {}
  void TermOperator(TermOp op) override;
  void SumStart() override {}
  void SumOperator(SumOp op) override;
  void ConditionResult() override {}
  void Comparison(Relation relation, std::string_view trueLabel, std::string_view endLabel) override;
  void ConditionTrue() override;

  void BeginCondition() override {}
  void EndCondition() override {}
  void SingleOperand() override {}
  void BeginParenthesis() override {}
  void EndParenthesis() override {}
  void BeginArrayIndex() override {}
  void BeginCall(int position) override;
  void CallArgument() override {}
  void EndCall(std::string_view owner, std::string_view method, int arguments, int position) override;
  void BeginLibraryCall(std::string_view mnemonic, bool result, int position) override;
  void BeginLibraryExpression() override {}
  void EndLibraryExpression() override;
  void LibraryText(std::string_view text) override;
  void LibraryConstant(int value, std::string_view className) override;
  void EndLibraryCall() override;
  void DiscardValue() override;

  void StoreIndex() override {}
  void SwitchValue() override;
  void ReturnValue() override;
  void ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel) override;
  void ForEnd(std::string_view stepLabel, std::string_view exitLabel) override;
  void StoreField(int word) override;
  void StoreFrameWord(int offset) override;
  void StoreOuterFrameWord(int links, int offset) override;
  void StoreArrayElement(int base) override;
  void StoreMachineRegister(std::string_view name) override;
  void IfTest(std::string_view endLabel) override;
  void LoopTest(std::string_view endLabel) override;
  void LoopTop(std::string_view topLabel) override;
  void LoopEnd(std::string_view topLabel, std::string_view exitLabel) override;
  void DoTest(std::string_view topLabel) override;
  void ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel) override;
  void BranchAndLabel(std::string_view target, std::string_view label) override;
  void CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                int value) override;
  void SwitchEnd(std::string_view label) override;
  void Branch(std::string_view target) override;
  void Label(std::string_view label) override;
  void AsmLine(std::string_view text) override;

  struct Node;
  using NodePtr = std::unique_ptr<Node>;

  // One line of a method: a label, or an instruction with the scratch registers (bit 0 = R1
  // .. bit 5 = R6) it reads and writes and where control goes after it.
  enum class Flow { Next, Jump, CondJump, Stop, Label };
  // What a line does with data memory, for reusing a value still held in a register.
  enum class Memory { None, LoadFrame, StoreFrame, LoadField, StoreField, Clobber };
  struct Line {
    Flow flow = Flow::Next;
    std::string mnemonic;  // padded, as written; the label text for Flow::Label
    std::string operand;
    std::string target;    // the label of a jump
    unsigned reads = 0;
    unsigned writes = 0;
    bool removable = false;  // a value load that may be dropped when nothing reads it
    Memory memory = Memory::None;
    int reg = 0;   // the register loaded or stored
    int word = 0;  // the frame offset or field word
    int copyFrom = 0;  // LOAD reg copyFrom: a copy between scratch registers
    int pushed = 0;    // PUSH pushed
    int place = -1;    // the source place (CodeEmitter::CurrentPlace) the line was made in
  };

 private:
  NodePtr Pop();
  void Push(NodePtr node);
  // Replaces the two top values by left op right, folded when both are constants.
  void PushBinary(BinaryOp op);
  void Emit(std::string_view mnemonic, std::string operand, unsigned reads, unsigned writes,
            bool removable = false);
  void EmitJump(std::string_view mnemonic, std::string_view target, bool conditional);
  void EmitLabel(std::string_view label);
  void EmitOpaque(std::string_view mnemonic, std::string operand);
  void EmitReturn(std::string_view mnemonic, unsigned reads);
  void EmitFrameWalk(int links, int offset);
  void EmitMemory(std::string_view mnemonic, Memory memory, int reg, int word);
  void EmitCopy(int to, int from);
  void EmitPush(int reg);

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
  void Render(std::vector<Line>& lines);
  static void DropDeadLoads(std::vector<Line>& lines);
  static void ForwardLoads(std::vector<Line>& lines);
  static void InvertBranchesOverJumps(std::vector<Line>& lines);

  std::vector<NodePtr> values_;
  std::vector<size_t> callBases_;  // values_ size where each open call's arguments begin
  std::vector<NodePtr> libraryCalls_;
  std::vector<Line> lines_;
  // For statements: the lines of each open step, moved behind the body.
  // With a condition that can be written twice, it is also tested after the step, so each
  // iteration runs one conditional branch and no other.
  struct StepCapture {
    size_t start;
    std::vector<Line> lines;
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
