#include "compiler/codegen/optimizing_emitter.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/check.h"
#include "common/machine_arithmetic.h"
#include "compiler/codegen/calls.h"

namespace zelk {
namespace {

constexpr int kR1 = 1;
constexpr int kR2 = 2;
constexpr int kR4 = 4;
constexpr int kR5 = 5;
constexpr int kLastValueRegister = kR4;  // R5 and R6 serve frame walks and spills

Reg Scratch(int n) { return ScratchRegister(n); }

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

bool Commutative(BinaryOp op) { return op != BinaryOp::kDiv && op != BinaryOp::kSub; }

// The machine's result, or nothing where the operation would fail at run time.
std::optional<int32_t> Fold(BinaryOp op, int32_t a, int32_t b) {
  switch (op) {
    case BinaryOp::kMul: return machine::Mul(a, b);
    case BinaryOp::kDiv: return machine::Div(a, b);
    case BinaryOp::kAnd: return machine::And(a, b);
    case BinaryOp::kAdd: return machine::Add(a, b);
    case BinaryOp::kSub: return machine::Sub(a, b);
    case BinaryOp::kOr: return machine::Or(a, b);
  }
  return std::nullopt;
}

// Whether the relation's branch is taken after CMP a, b.
bool Holds(Relation relation, int32_t a, int32_t b) {
  return machine::Taken(BranchOf(relation), machine::CompareFlags(a, b));
}

Relation Opposite(Relation relation) {
  switch (relation) {
    case Relation::kEqual: return Relation::kNotEqual;
    case Relation::kNotEqual: return Relation::kEqual;
    case Relation::kGreater: return Relation::kLessEqual;
    case Relation::kGreaterEqual: return Relation::kLess;
    case Relation::kLess: return Relation::kGreaterEqual;
    case Relation::kLessEqual: return Relation::kGreater;
  }
  return Relation::kEqual;
}

}  // namespace

struct OptimizingEmitter::Node {
  enum class Kind { kConstant, kField, kFrameWord, kOuterFrameWord, kMachineRegister, kNegate, kNot, kBinary,
                    kCompare, kElement, kCall, kLibraryCall };
  // A part of a library call's operands, in order: an expression (the next child), a text,
  // or a constant (its value, or the class it names).
  struct Part {
    enum class Kind { kExpression, kText, kConstant };
    Kind kind = Kind::kExpression;
    int32_t value = 0;
    std::string text;  // the text, or the class name
  };

  Kind kind;
  int32_t value = 0;  // constant, field word, frame offset, array base
  int links = 0;      // outer frame word: links beyond the enclosing frame
  BinaryOp op = BinaryOp::kAdd;
  Relation relation = Relation::kEqual;
  Reg reg = kRegNone;                     // machine register
  std::string label;                      // a method call's label, a comparison's true label
  const InstructionInfo* row = nullptr;   // a library call's instruction
  int position = 0;                       // a call's position in its condition (0: a statement)
  std::vector<Part> parts;
  std::vector<NodePtr> kids;

  int depth = 1;  // levels of the tree below and including this node

  explicit Node(Kind k) : kind(k) {}
  // Long operator chains make deep trees: they are freed without recursion.
  ~Node() {
    std::vector<NodePtr> pending;
    for (NodePtr& kid : kids) {
      if (kid) pending.push_back(std::move(kid));
    }
    while (!pending.empty()) {
      NodePtr node = std::move(pending.back());
      pending.pop_back();
      for (NodePtr& kid : node->kids) {
        if (kid) pending.push_back(std::move(kid));
      }
    }
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  void Add(NodePtr kid) {
    depth = std::max(depth, kid->depth + 1);
    kids.push_back(std::move(kid));
  }
  bool IsConstant() const { return kind == Kind::kConstant; }
  bool IsLibraryCall() const { return kind == Kind::kLibraryCall; }

  NodePtr Clone() const {
    auto copy = std::make_unique<Node>(kind);
    copy->value = value;
    copy->links = links;
    copy->op = op;
    copy->relation = relation;
    copy->reg = reg;
    copy->label = label;
    copy->row = row;
    copy->position = position;
    copy->parts = parts;
    for (const NodePtr& kid : kids) copy->Add(kid->Clone());
    return copy;
  }

  // Whether the code can be written a second time: a comparison used as a value writes a
  // label, and a deep tree is not copied.
  bool Repeatable() const { return depth <= 64 && !HasValueComparison(); }

  bool HasValueComparison() const {
    for (const NodePtr& kid : kids) {
      if (kid->kind == Kind::kCompare || kid->HasValueComparison()) return true;
    }
    return false;
  }
};

OptimizingEmitter::OptimizingEmitter(AssemblyWriter& writer) : ProgramLayout(writer) {}
OptimizingEmitter::~OptimizingEmitter() { Flush(); }

void OptimizingEmitter::Flush() { Render(lines_); }

// ---- lines ----

MethodLine& OptimizingEmitter::Emit(Instruction instruction) {
  MethodLine line;
  line.instruction = std::move(instruction);
  line.place = place_;
  lines_.push_back(std::move(line));
  return lines_.back();
}

void OptimizingEmitter::EmitRemovable(Reg reg, int32_t value) { Emit(Op::LOAD, reg, value).removable = true; }

void OptimizingEmitter::EmitJump(Op branch, std::string_view target) { Emit(branch, CodeLabel{target}); }

void OptimizingEmitter::EmitLabel(std::string_view label) {
  MethodLine line;
  line.kind = MethodLine::Kind::kLabel;
  line.text = label;
  line.place = place_;
  lines_.push_back(std::move(line));
}

void OptimizingEmitter::EmitCopy(int to, int from) { Emit(Op::LOAD, Scratch(to), Scratch(from)); }

void OptimizingEmitter::EmitPush(int reg) { Emit(Op::PUSH, Scratch(reg)).forwardable = true; }

void OptimizingEmitter::EmitFrameWalk(int links, int32_t offset) {
  Emit(Op::LOADBP, R5, DataWord{0});
  for (int i = 0; i < links; ++i) {
    Emit(Op::LOAD, R6, R5);
    Emit(Op::XLOAD, R5, R6);
  }
  Emit(Op::ADD, R5, offset);
}

void OptimizingEmitter::Render(std::vector<MethodLine>& lines) {
  for (MethodLine& line : lines) {
    switch (line.kind) {
      case MethodLine::Kind::kInstruction:
        line.instruction.place = line.place;
        writer_.Write(line.instruction);
        break;
      case MethodLine::Kind::kLabel: writer_.WriteLabel(line.text, line.place); break;
      case MethodLine::Kind::kAsm: writer_.WriteAsm(line.text, line.place); break;
    }
  }
  lines.clear();
}

void OptimizingEmitter::FinishMethod() {
  DropDeadLoads(lines_);
  ForwardLoads(lines_);
  InvertBranchesOverJumps(lines_);
  Render(lines_);
}

void OptimizingEmitter::MethodExit(MethodKind kind, std::string_view owner) {
  for (Instruction& instruction : MethodExitInstructions(kind, owner)) Emit(std::move(instruction));
  FinishMethod();
  if (kind == MethodKind::kOrdinary) writer_.WriteBlankLine(place_);
}

// ---- expression trees ----

void OptimizingEmitter::Push(NodePtr node) { values_.push_back(std::move(node)); }

OptimizingEmitter::NodePtr OptimizingEmitter::Pop() {
  ZELK_CHECK(!values_.empty(), "a value used that the parser did not report");
  NodePtr node = std::move(values_.back());
  values_.pop_back();
  return node;
}

void OptimizingEmitter::LoadConstant(int32_t value) {
  auto node = std::make_unique<Node>(Node::Kind::kConstant);
  node->value = value;
  Push(std::move(node));
}

void OptimizingEmitter::Load(const Variable& variable) {
  std::unique_ptr<Node> node;
  switch (variable.kind) {
    case Variable::Kind::kField: node = std::make_unique<Node>(Node::Kind::kField); break;
    case Variable::Kind::kFrameWord: node = std::make_unique<Node>(Node::Kind::kFrameWord); break;
    case Variable::Kind::kOuterFrameWord: node = std::make_unique<Node>(Node::Kind::kOuterFrameWord); break;
    case Variable::Kind::kMachineRegister: node = std::make_unique<Node>(Node::Kind::kMachineRegister); break;
  }
  node->value = variable.word;
  node->links = variable.links;
  node->reg = variable.reg;
  Push(std::move(node));
}

void OptimizingEmitter::LoadElement(int32_t base) {
  NodePtr index = Pop();
  if (index->IsConstant()) {
    // The element's word number is known; it is still read through XLOAD, which checks it.
    index->value = machine::Add(index->value, base);
    base = 0;
  }
  auto node = std::make_unique<Node>(Node::Kind::kElement);
  node->value = base;
  node->Add(std::move(index));
  Push(std::move(node));
}

void OptimizingEmitter::Unary(UnaryOp op) {
  NodePtr operand = Pop();
  if (operand->IsConstant()) {
    operand->value = op == UnaryOp::kNegate ? machine::Neg(operand->value) : machine::Not(operand->value);
    Push(std::move(operand));
    return;
  }
  auto node = std::make_unique<Node>(op == UnaryOp::kNegate ? Node::Kind::kNegate : Node::Kind::kNot);
  node->Add(std::move(operand));
  Push(std::move(node));
}

void OptimizingEmitter::PushBinary(BinaryOp op) {
  NodePtr right = Pop();
  NodePtr left = Pop();
  // A constant division by 0 is not folded: it stays in the code and fails at run time.
  if (left->IsConstant() && right->IsConstant()) {
    if (std::optional<int32_t> folded = Fold(op, left->value, right->value)) {
      left->value = *folded;
      Push(std::move(left));
      return;
    }
  }
  auto node = std::make_unique<Node>(Node::Kind::kBinary);
  node->op = op;
  node->Add(std::move(left));
  node->Add(std::move(right));
  Push(std::move(node));
}

void OptimizingEmitter::Operator(BinaryOp op, OperandShape) { PushBinary(op); }

void OptimizingEmitter::Comparison(Relation relation, OperandShape, std::string_view trueLabel, std::string_view) {
  NodePtr right = Pop();
  NodePtr left = Pop();
  if (left->IsConstant() && right->IsConstant()) {
    left->value = Holds(relation, left->value, right->value) ? -1 : 0;
    Push(std::move(left));
    return;
  }
  auto node = std::make_unique<Node>(Node::Kind::kCompare);
  node->relation = relation;
  node->label = trueLabel;
  node->Add(std::move(left));
  node->Add(std::move(right));
  Push(std::move(node));
}

// ---- calls ----

void OptimizingEmitter::BeginMethodCall(std::string_view label, int, int position) {
  auto node = std::make_unique<Node>(Node::Kind::kCall);
  node->label = label;
  node->position = position;
  calls_.push_back(std::move(node));
}

void OptimizingEmitter::BeginLibraryCall(const InstructionInfo* instruction, int position) {
  auto node = std::make_unique<Node>(Node::Kind::kLibraryCall);
  node->row = instruction;
  node->position = position;
  calls_.push_back(std::move(node));
}

void OptimizingEmitter::EndArgument() {
  Node& call = *calls_.back();
  if (call.IsLibraryCall()) call.parts.push_back({Node::Part::Kind::kExpression, 0, {}});
  call.Add(Pop());
}

void OptimizingEmitter::TextArgument(std::string_view text) {
  calls_.back()->parts.push_back({Node::Part::Kind::kText, 0, std::string(text)});
}

void OptimizingEmitter::ConstantArgument(int32_t value, std::string_view className) {
  calls_.back()->parts.push_back({Node::Part::Kind::kConstant, value, std::string(className)});
}

// A call statement is written at once, into R1; a call inside a condition is a value.
void OptimizingEmitter::EndCall() {
  NodePtr node = std::move(calls_.back());
  calls_.pop_back();
  if (node->position != 0) {
    Push(std::move(node));
  } else if (node->IsLibraryCall()) {
    EvaluateLibraryCall(*node, kR1);
  } else {
    EvaluateCall(*node, kR1);
  }
}

void OptimizingEmitter::DiscardValue() { Pop(); }

// ---- code for trees ----

// A call may change every register: the values held below `reg` are kept on the stack.
void OptimizingEmitter::SaveBelow(int reg) {
  for (int r = kR1; r < reg; ++r) EmitPush(r);
}

void OptimizingEmitter::RestoreBelow(int reg) {
  for (int r = reg - 1; r >= kR1; --r) Emit(Op::POP, Scratch(r));
}

// Leaves the node's value in `reg`; registers below it keep their values, those above it
// (and R5, R6) may change.
void OptimizingEmitter::Evaluate(const Node& node, int reg) {
  const Reg target = Scratch(reg);
  switch (node.kind) {
    case Node::Kind::kConstant: Emit(Op::LOAD, target, node.value); return;
    case Node::Kind::kField: Emit(Op::LOAD, target, DataWord{node.value}); return;
    case Node::Kind::kFrameWord: Emit(Op::LOADBP, target, DataWord{node.value}); return;
    case Node::Kind::kOuterFrameWord:
      EmitFrameWalk(node.links, node.value);
      Emit(Op::XLOAD, target, R5);
      return;
    case Node::Kind::kMachineRegister: Emit(Op::LOAD, target, node.reg); return;
    case Node::Kind::kNegate:
    case Node::Kind::kNot:
      Evaluate(*node.kids[0], reg);
      Emit(node.kind == Node::Kind::kNegate ? Op::NEG : Op::NOT, target, target);
      return;
    case Node::Kind::kBinary: EvaluateBinary(node, reg); return;
    case Node::Kind::kCompare:
      // CMP, then -1 or 0 by the relation; LOAD leaves the flags alone.
      EvaluateBinary(node, reg);
      Emit(Op::LOAD, target, -1);
      EmitJump(BranchOf(node.relation), node.label);
      Emit(Op::LOAD, target, 0);
      EmitLabel(node.label);
      return;
    case Node::Kind::kElement: {
      const Node& index = *node.kids[0];
      if (index.IsConstant()) {
        Emit(Op::LOAD, target, index.value);
      } else {
        Evaluate(index, reg);
        if (node.value != 0) Emit(Op::ADD, target, node.value);
      }
      Emit(Op::XLOAD, target, target);
      return;
    }
    case Node::Kind::kCall: EvaluateCall(node, reg); return;
    case Node::Kind::kLibraryCall: EvaluateLibraryCall(node, reg); return;
  }
}

// Left operand into `reg`, then the right one as an immediate, into the next register, or,
// when the value registers are used up, through the stack. Compare nodes end with the CMP.
// The left operands of a chain (a + b - c ...) are walked without recursion.
void OptimizingEmitter::EvaluateBinary(const Node& node, int reg) {
  std::vector<const Node*> spine{&node};
  while (spine.back()->kids[0]->kind == Node::Kind::kBinary) spine.push_back(spine.back()->kids[0].get());
  const Node& bottom = *spine.back();
  const Node* left = bottom.kids[0].get();
  const Node* right = bottom.kids[1].get();
  // Constants have no effects, so a commutative operation may take its constant last.
  if (bottom.kind == Node::Kind::kBinary && Commutative(bottom.op) && left->IsConstant() && !right->IsConstant()) {
    std::swap(left, right);
  }
  Evaluate(*left, reg);
  ApplyRight(bottom, *right, reg);
  for (size_t i = spine.size() - 1; i-- > 0;) ApplyRight(*spine[i], *spine[i]->kids[1], reg);
}

void OptimizingEmitter::ApplyRight(const Node& node, const Node& right, int reg) {
  const Op op = node.kind == Node::Kind::kCompare ? Op::CMP : OperationOf(node.op);
  const Reg target = Scratch(reg);
  if (right.IsConstant()) {
    Emit(op, target, right.value);
  } else if (reg < kLastValueRegister) {
    Evaluate(right, reg + 1);
    Emit(op, target, Scratch(reg + 1));
  } else {
    Emit(Op::PUSH, target);
    Evaluate(right, reg);
    Emit(Op::LOAD, R5, target);
    Emit(Op::POP, target);
    Emit(op, target, R5);
  }
}

// Arguments are pushed in order, then the call; the method leaves its value in R4 (and R1).
void OptimizingEmitter::EvaluateCall(const Node& node, int reg) {
  SaveBelow(reg);
  for (const NodePtr& argument : node.kids) {
    Evaluate(*argument, kR1);
    EmitPush(kR1);
  }
  Emit(Op::CALL, CodeLabel{node.label});
  for (size_t i = 0; i < node.kids.size(); ++i) Emit(DiscardInstruction());
  if (reg != kR4) EmitCopy(reg, kR4);
  RestoreBelow(reg);
}

// The operands as the one-pass code names them (calls.h), with R1 as the result register:
// the call leaves its value in R1.
void OptimizingEmitter::EvaluateLibraryCall(const Node& node, int reg) {
  ZELK_CHECK(node.row != nullptr, "a call of an instruction that cannot be called");
  SaveBelow(reg);
  Instruction call = LibraryCallInstruction(*node.row);
  if (node.row->result) call.operands.Add(R1);
  int expressions = 0;
  for (const Node::Part& part : node.parts) {
    if (part.kind == Node::Part::Kind::kText) {
      call.operands.Add(InlineText{part.text});
      continue;
    }
    if (part.kind == Node::Part::Kind::kConstant) {
      AddConstant(call, part.value, part.text);
      continue;
    }
    ++expressions;
    const std::optional<Reg> argument = ArgumentRegister(expressions, node.row->result);
    if (argument) call.operands.Add(*argument);
    Evaluate(*node.kids[static_cast<size_t>(expressions - 1)], argument == R2 ? kR2 : kR1);
  }
  Emit(std::move(call));
  if (reg != kR1) EmitCopy(reg, kR1);
  RestoreBelow(reg);
}

void OptimizingEmitter::BranchOn(const Node& node, bool when, std::string_view target) {
  if (node.IsConstant()) {
    EmitRemovable(R1, node.value);
    if ((node.value != 0) == when) EmitJump(Op::BRA, target);
    return;
  }
  if (node.kind == Node::Kind::kCompare) {
    EvaluateBinary(node, kR1);
    EmitRemovable(R1, when ? -1 : 0);
    EmitJump(BranchOf(when ? node.relation : Opposite(node.relation)), target);
    EmitRemovable(R1, when ? 0 : -1);
    return;
  }
  Evaluate(node, kR1);
  Emit(Op::CMP, R1, 0);
  EmitJump(when ? Op::BNE : Op::BEQ, target);
}

// ---- statements ----

void OptimizingEmitter::Store(const Variable& variable) {
  Evaluate(*Pop(), kR1);
  switch (variable.kind) {
    case Variable::Kind::kField: Emit(Op::STORE, R1, DataWord{variable.word}); return;
    case Variable::Kind::kFrameWord: Emit(Op::STORBP, R1, DataWord{variable.word}); return;
    case Variable::Kind::kOuterFrameWord:
      EmitFrameWalk(variable.links, variable.word);
      Emit(Op::XSTORE, R1, R5);
      return;
    case Variable::Kind::kMachineRegister: Emit(Op::LOAD, variable.reg, R1); return;
  }
}

// The index first, then the value, as written; R1 ends with the value.
void OptimizingEmitter::StoreElement(int32_t base) {
  NodePtr value = Pop();
  NodePtr index = Pop();
  if (index->IsConstant()) {
    Evaluate(*value, kR1);
    Emit(Op::LOAD, R2, machine::Add(index->value, base));
    Emit(Op::XSTORE, R1, R2);
    return;
  }
  Evaluate(*index, kR1);
  if (base != 0) Emit(Op::ADD, R1, base);
  Evaluate(*value, kR2);
  Emit(Op::XSTORE, R2, R1);
  Emit(Op::LOAD, R1, R2).removable = true;
}

void OptimizingEmitter::SwitchValue() {
  Evaluate(*Pop(), kR1);
  Emit(Op::PUSH, R1);
}

void OptimizingEmitter::ReturnValue() { Evaluate(*Pop(), kR1); }

void OptimizingEmitter::IfTest(std::string_view elseLabel) { BranchOn(*Pop(), false, elseLabel); }

void OptimizingEmitter::BranchAndLabel(std::string_view target, std::string_view label) {
  EmitJump(Op::BRA, target);
  EmitLabel(label);
}

void OptimizingEmitter::LoopTop(std::string_view topLabel) {
  loops_.push_back({lines_.size(), std::string(topLabel), nullptr, ""});
}

// The condition is tested at the top and, when it can be written twice, again at the end,
// so each iteration runs one conditional branch; otherwise the end branches to the top.
void OptimizingEmitter::LoopTest(std::string_view exitLabel) {
  NodePtr condition = Pop();
  OpenLoop& loop = loops_.back();
  if (!condition->Repeatable()) {
    MethodLine label;
    label.kind = MethodLine::Kind::kLabel;
    label.text = loop.topLabel;
    label.place = place_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(loop.top), std::move(label));
    BranchOn(*condition, false, exitLabel);
    return;
  }
  BranchOn(*condition, false, exitLabel);
  // A name no identifier can make: "." does not occur in generated labels.
  loop.bodyLabel = loop.topLabel.substr(0, loop.topLabel.size() - 1) + ".body:";
  loop.condition = std::move(condition);
  EmitLabel(loop.bodyLabel);
}

void OptimizingEmitter::LoopEnd(std::string_view topLabel, std::string_view exitLabel) {
  OpenLoop loop = std::move(loops_.back());
  loops_.pop_back();
  if (loop.condition) {
    EmitLabel(topLabel);
    BranchOn(*loop.condition, true, loop.bodyLabel);
  } else {
    EmitJump(Op::BRA, topLabel);
  }
  EmitLabel(exitLabel);
}

void OptimizingEmitter::DoTest(std::string_view topLabel) { BranchOn(*Pop(), true, topLabel); }

// The step's lines are moved behind the body: condition, body, step, branch to the condition.
void OptimizingEmitter::ForTest(std::string_view, std::string_view bodyLabel, std::string_view exitLabel) {
  NodePtr condition = Pop();
  BranchOn(*condition, false, exitLabel);
  StepCapture step{lines_.size(), {}, nullptr, std::string(bodyLabel)};
  if (condition->Repeatable()) step.condition = std::move(condition);
  steps_.push_back(std::move(step));
}

void OptimizingEmitter::ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel) {
  StepCapture& step = steps_.back();
  step.lines.assign(std::make_move_iterator(lines_.begin() + static_cast<std::ptrdiff_t>(step.start)),
                    std::make_move_iterator(lines_.end()));
  lines_.resize(step.start);
  if (!step.condition) {
    MethodLine jump;
    jump.instruction = MakeInstruction(Op::BRA, CodeLabel{conditionLabel});
    jump.place = place_;
    step.lines.push_back(std::move(jump));
  }
  EmitLabel(bodyLabel);
}

// Nothing branches to the step here, so its label is not written.
void OptimizingEmitter::ForEnd(std::string_view, std::string_view exitLabel) {
  StepCapture step = std::move(steps_.back());
  steps_.pop_back();
  for (MethodLine& line : step.lines) lines_.push_back(std::move(line));
  if (step.condition) BranchOn(*step.condition, true, step.bodyLabel);
  EmitLabel(exitLabel);
}

void OptimizingEmitter::CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                                 int32_t value) {
  EmitLabel(testLabel);
  Emit(Op::POP, R1);
  Emit(Op::PUSH, R1);
  Emit(Op::CMP, R1, value);
  EmitJump(Op::BNE, nextLabel);
  EmitLabel(bodyLabel);
}

void OptimizingEmitter::SwitchEnd(std::string_view testLabel) {
  EmitLabel(testLabel);
  Emit(Op::POP, R1);
}

void OptimizingEmitter::AsmLine(std::string_view text) {
  MethodLine line;
  line.kind = MethodLine::Kind::kAsm;
  line.text = text;
  line.place = place_;
  lines_.push_back(std::move(line));
}

}  // namespace zelk
