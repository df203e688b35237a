#include "compiler/codegen/optimizing_emitter.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "common/instructions.h"
#include "common/machine_arithmetic.h"

namespace zelk {

enum class BinaryOp : int { Mul, Div, And, Add, Sub, Or };

namespace {

constexpr unsigned kAllRegisters = 0x3f;
constexpr int kR1 = 1;
constexpr int kR2 = 2;
constexpr int kR4 = 4;
constexpr int kR5 = 5;
constexpr int kR6 = 6;
constexpr int kLastValueRegister = kR4;  // R5 and R6 serve frame walks and spills

unsigned Bit(int reg) { return 1u << (reg - 1); }

std::string Number(int value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Reg(int reg) { return "R" + Number(reg); }
std::string Regs(int a, int b) { return Reg(a) + "  " + Reg(b); }


std::string_view Mnemonic(BinaryOp op) {
  switch (op) {
    case BinaryOp::Mul: return "MUL     ";
    case BinaryOp::Div: return "DIV     ";
    case BinaryOp::And: return "AND     ";
    case BinaryOp::Add: return "ADD     ";
    case BinaryOp::Sub: return "SUB     ";
    case BinaryOp::Or: return "OR      ";
  }
  return "ADD     ";
}

bool Commutative(BinaryOp op) { return op != BinaryOp::Div && op != BinaryOp::Sub; }

// The machine's result, or nothing where the operation would fail at run time.
std::optional<int32_t> Fold(BinaryOp op, int32_t a, int32_t b) {
  switch (op) {
    case BinaryOp::Mul: return machine::Mul(a, b);
    case BinaryOp::Div: return machine::Div(a, b);
    case BinaryOp::And: return machine::And(a, b);
    case BinaryOp::Add: return machine::Add(a, b);
    case BinaryOp::Sub: return machine::Sub(a, b);
    case BinaryOp::Or: return machine::Or(a, b);
  }
  return std::nullopt;
}

Op BranchOp(Relation relation) {
  switch (relation) {
    case Relation::Equal: return Op::BEQ;
    case Relation::NotEqual: return Op::BNE;
    case Relation::Greater: return Op::BGR;
    case Relation::GreaterEqual: return Op::BGE;
    case Relation::Less: return Op::BLS;
    case Relation::LessEqual: return Op::BLE;
  }
  return Op::BEQ;
}

// Whether the relation's branch is taken after CMP a, b.
bool Holds(Relation relation, int32_t a, int32_t b) {
  return machine::Taken(BranchOp(relation), machine::CompareFlags(a, b));
}

Relation Opposite(Relation relation) {
  switch (relation) {
    case Relation::Equal: return Relation::NotEqual;
    case Relation::NotEqual: return Relation::Equal;
    case Relation::Greater: return Relation::LessEqual;
    case Relation::GreaterEqual: return Relation::Less;
    case Relation::Less: return Relation::GreaterEqual;
    case Relation::LessEqual: return Relation::Greater;
  }
  return Relation::Equal;
}

}  // namespace

struct OptimizingEmitter::Node {
  enum class Kind { Constant, Field, FrameWord, OuterFrameWord, MachineRegister, Negate, Not, Binary, Compare,
                    Element, Call, LibraryCall };
  // A part of a library call's operand text: an expression (the next child), or fixed text.
  struct Part {
    bool expression = false;
    std::string text;
  };

  Kind kind;
  int32_t value = 0;  // constant, field word, frame offset, array base
  int links = 0;      // outer frame word: links beyond the enclosing frame
  BinaryOp op = BinaryOp::Add;
  Relation relation = Relation::Equal;
  std::string text;   // register name, call label, library mnemonic, comparison's label
  bool result = false;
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
  bool IsConstant() const { return kind == Kind::Constant; }

  NodePtr Clone() const {
    auto copy = std::make_unique<Node>(kind);
    copy->value = value;
    copy->links = links;
    copy->op = op;
    copy->relation = relation;
    copy->text = text;
    copy->result = result;
    copy->parts = parts;
    for (const NodePtr& kid : kids) copy->Add(kid->Clone());
    return copy;
  }

  // Whether the code can be written a second time: a comparison used as a value writes a
  // label, and a deep tree is not copied.
  bool Repeatable() const { return depth <= 64 && !HasValueComparison(); }

  bool HasValueComparison() const {
    for (const NodePtr& kid : kids) {
      if (kid->kind == Kind::Compare || kid->HasValueComparison()) return true;
    }
    return false;
  }
};

OptimizingEmitter::OptimizingEmitter(OutputMode mode, std::FILE* stream) : CodeEmitter(mode, stream) {}
OptimizingEmitter::~OptimizingEmitter() { Flush(); }

// After an error the lines of the unfinished method are written as they are.
void OptimizingEmitter::Flush() {
  Render(lines_);
  CodeEmitter::Flush();
}

// ---- lines ----

void OptimizingEmitter::Emit(std::string_view mnemonic, std::string operand, unsigned reads, unsigned writes,
                             bool removable) {
  Line line;
  line.mnemonic = mnemonic;
  line.operand = std::move(operand);
  line.reads = reads;
  line.writes = writes;
  line.removable = removable;
  line.place = CurrentPlace();
  lines_.push_back(std::move(line));
}

void OptimizingEmitter::EmitJump(std::string_view mnemonic, std::string_view target, bool conditional) {
  Line line;
  line.flow = conditional ? Flow::CondJump : Flow::Jump;
  line.mnemonic = mnemonic;
  line.operand = target;
  line.target = target;
  line.place = CurrentPlace();
  lines_.push_back(std::move(line));
}

void OptimizingEmitter::EmitLabel(std::string_view label) {
  Line line;
  line.flow = Flow::Label;
  line.mnemonic = label;
  line.place = CurrentPlace();
  lines_.push_back(std::move(line));
}

// An instruction whose register use is not known here (library calls, asm lines): it may read
// and write every scratch register.
void OptimizingEmitter::EmitOpaque(std::string_view mnemonic, std::string operand) {
  Emit(mnemonic, std::move(operand), kAllRegisters, kAllRegisters);
  lines_.back().memory = Memory::Clobber;
}

void OptimizingEmitter::EmitMemory(std::string_view mnemonic, Memory memory, int reg, int word) {
  bool load = memory == Memory::LoadFrame || memory == Memory::LoadField;
  Emit(mnemonic, Reg(reg) + "  " + Number(word) + "#", load ? 0 : Bit(reg), load ? Bit(reg) : 0);
  Line& line = lines_.back();
  line.memory = memory;
  line.reg = reg;
  line.word = word;
}

void OptimizingEmitter::EmitCopy(int to, int from) {
  Emit("LOAD    ", Regs(to, from), Bit(from), Bit(to));
  lines_.back().reg = to;
  lines_.back().copyFrom = from;
}

void OptimizingEmitter::EmitPush(int reg) {
  Emit("PUSH    ", Reg(reg), Bit(reg), 0);
  lines_.back().pushed = reg;
}

void OptimizingEmitter::EmitFrameWalk(int links, int offset) {
  Emit("LOADBP  ", "R5  0#", 0, Bit(kR5));
  for (int i = 0; i < links; ++i) {
    Emit("LOAD    ", "R6  R5", Bit(kR5), Bit(kR6));
    Emit("XLOAD   ", "R5  R6", Bit(kR6), Bit(kR5));
  }
  Emit("ADD     ", "R5  " + Number(offset), Bit(kR5), Bit(kR5));
}

void OptimizingEmitter::Render(std::vector<Line>& lines) {
  const int place = CurrentPlace();
  for (const Line& line : lines) {
    UsePlace(line.place);
    if (line.flow == Flow::Label) {
      WriteLabel(line.mnemonic);
    } else {
      WriteInstruction(line.mnemonic, line.operand);
    }
  }
  UsePlace(place);
  lines.clear();
}

// Backward liveness of the scratch registers over the method's lines; a removable load whose
// register nobody reads afterwards is dropped. A jump out of the method (the RUN loop) keeps
// every register live.
void OptimizingEmitter::DropDeadLoads(std::vector<Line>& lines) {
  const size_t n = lines.size();
  std::map<std::string, size_t, std::less<>> labels;
  for (size_t i = 0; i < n; ++i) {
    if (lines[i].flow == Flow::Label) labels.emplace(lines[i].mnemonic, i);
  }
  std::vector<unsigned> liveIn(n + 1, 0);
  auto liveAt = [&](const std::string& target) {
    auto found = labels.find(target);
    return found == labels.end() ? kAllRegisters : liveIn[found->second];
  };
  auto liveOut = [&](size_t i) {
    const Line& line = lines[i];
    switch (line.flow) {
      case Flow::Jump: return liveAt(line.target);
      case Flow::CondJump: return liveAt(line.target) | liveIn[i + 1];
      case Flow::Stop: return 0u;
      default: return liveIn[i + 1];
    }
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = n; i-- > 0;) {
      unsigned in = (liveOut(i) & ~lines[i].writes) | lines[i].reads;
      if (in != liveIn[i]) {
        liveIn[i] = in;
        changed = true;
      }
    }
  }
  std::vector<Line> kept;
  kept.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Line& line = lines[i];
    if (line.removable && (liveOut(i) & line.writes) == 0) continue;
    // LOAD Rx Ry; PUSH Rx with Rx not read afterwards: PUSH Ry.
    if (line.copyFrom != 0 && i + 1 < n && lines[i + 1].pushed == line.reg &&
        (liveOut(i + 1) & Bit(line.reg)) == 0) {
      Line& push = lines[i + 1];
      push.pushed = line.copyFrom;
      push.operand = Reg(line.copyFrom);
      push.reads = Bit(line.copyFrom);
      continue;
    }
    kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

// Within straight-line code, a load of a frame word or field that a register still holds
// (loaded or stored there, and neither register nor memory changed since) is dropped. Labels,
// calls, indexed stores, frame changes and opaque instructions forget what registers hold.
void OptimizingEmitter::ForwardLoads(std::vector<Line>& lines) {
  struct Held {
    Memory kind = Memory::None;  // LoadFrame or LoadField
    int word = 0;
  };
  Held held[kR6 + 1];
  auto forgetAll = [&] {
    for (Held& h : held) h = Held{};
  };
  std::vector<Line> kept;
  kept.reserve(lines.size());
  for (Line& line : lines) {
    if (line.flow == Flow::Label || line.flow == Flow::Jump || line.flow == Flow::Stop ||
        line.memory == Memory::Clobber) {
      forgetAll();
    }
    Memory kind = line.memory == Memory::StoreFrame ? Memory::LoadFrame
                  : line.memory == Memory::StoreField ? Memory::LoadField
                                                      : line.memory;
    if (line.memory == Memory::LoadFrame || line.memory == Memory::LoadField) {
      if (held[line.reg].kind == kind && held[line.reg].word == line.word) continue;
    }
    for (int r = kR1; r <= kR6; ++r) {
      if ((line.writes & Bit(r)) != 0) held[r] = Held{};
    }
    if (line.memory == Memory::StoreFrame || line.memory == Memory::StoreField) {
      for (Held& h : held) {
        if (h.kind == kind && h.word == line.word) h = Held{};
      }
    }
    if (kind == Memory::LoadFrame || kind == Memory::LoadField) held[line.reg] = {kind, line.word};
    kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

// A jump right after a jump or return is never reached, and a jump to the next line does
// nothing: both go. Then
// "Bcc A; BRA B; A:" becomes "B(not cc) B; A:".
void OptimizingEmitter::InvertBranchesOverJumps(std::vector<Line>& lines) {
  std::vector<Line> reached;
  reached.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    if (line.flow == Flow::Jump && !reached.empty() &&
        (reached.back().flow == Flow::Jump || reached.back().flow == Flow::Stop)) {
      continue;
    }
    // A jump to one of the labels right after it.
    bool next = false;
    for (size_t j = i + 1; line.flow == Flow::Jump && j < lines.size() && lines[j].flow == Flow::Label; ++j) {
      next = next || lines[j].mnemonic == line.target;
    }
    if (next) continue;
    reached.push_back(std::move(line));
  }
  lines = std::move(reached);
  static const std::pair<std::string_view, std::string_view> kOpposites[] = {
      {"BEQ     ", "BNE     "}, {"BNE     ", "BEQ     "}, {"BGR     ", "BLE     "},
      {"BLE     ", "BGR     "}, {"BGE     ", "BLS     "}, {"BLS     ", "BGE     "}};
  auto opposite = [&](std::string_view branch) -> std::string_view {
    for (const auto& [from, to] : kOpposites) {
      if (branch == from) return to;
    }
    return {};
  };
  std::vector<Line> kept;
  kept.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    if (line.flow == Flow::CondJump && i + 2 < lines.size() && lines[i + 1].flow == Flow::Jump &&
        lines[i + 2].flow == Flow::Label && lines[i + 2].mnemonic == line.target && !opposite(line.mnemonic).empty()) {
      line.mnemonic = opposite(line.mnemonic);
      line.target = lines[i + 1].target;
      line.operand = line.target;
      kept.push_back(std::move(line));
      ++i;  // the jump is no longer needed
      continue;
    }
    kept.push_back(std::move(line));
  }
  lines = std::move(kept);
}

void OptimizingEmitter::FinishMethod() {
  DropDeadLoads(lines_);
  ForwardLoads(lines_);
  InvertBranchesOverJumps(lines_);
  Render(lines_);
}

// ---- method and frame layout ----

// A RETURN: control does not go on to the next line. mnemonic carries the text's own spacing.
void OptimizingEmitter::EmitReturn(std::string_view mnemonic, unsigned reads) {
  Line line;
  line.flow = Flow::Stop;
  line.mnemonic = mnemonic;
  line.reads = reads;
  line.place = CurrentPlace();
  lines_.push_back(std::move(line));
}

void OptimizingEmitter::MethodExit() {
  Emit("LOAD    ", "R4  R1", Bit(kR1), Bit(kR4));
  EmitReturn("RETURN", Bit(kR4));
  FinishMethod();
  WriteBlankLine();
}

void OptimizingEmitter::InitExit() {
  EmitReturn("RETURN", 0);
  FinishMethod();
}

void OptimizingEmitter::RunExit(std::string_view owner) {
  EmitOpaque("THROW   ", "");
  EmitJump("BRA     ", std::string(owner) + "_RUN:", false);
  FinishMethod();
}

void OptimizingEmitter::EventExit() {
  EmitOpaque("THROW   ", "");
  EmitReturn("RETURN  ", 0);
  FinishMethod();
}

void OptimizingEmitter::FrameEntry(int localWords) {
  Emit("ENTER   ", Number(localWords), 0, 0);
  lines_.back().memory = Memory::Clobber;
}

void OptimizingEmitter::FrameExit() {
  Emit("LEAVE   ", "", 0, 0);
  lines_.back().memory = Memory::Clobber;
}

// ---- expression trees ----

void OptimizingEmitter::Push(NodePtr node) { values_.push_back(std::move(node)); }

OptimizingEmitter::NodePtr OptimizingEmitter::Pop() {
  NodePtr node = std::move(values_.back());
  values_.pop_back();
  return node;
}

void OptimizingEmitter::LoadConstant(int value) {
  auto node = std::make_unique<Node>(Node::Kind::Constant);
  node->value = value;
  Push(std::move(node));
}

void OptimizingEmitter::LoadField(int word) {
  auto node = std::make_unique<Node>(Node::Kind::Field);
  node->value = word;
  Push(std::move(node));
}

void OptimizingEmitter::LoadFrameWord(int offset) {
  auto node = std::make_unique<Node>(Node::Kind::FrameWord);
  node->value = offset;
  Push(std::move(node));
}

void OptimizingEmitter::LoadOuterFrameWord(int links, int offset) {
  auto node = std::make_unique<Node>(Node::Kind::OuterFrameWord);
  node->value = offset;
  node->links = links;
  Push(std::move(node));
}

void OptimizingEmitter::LoadMachineRegister(std::string_view name) {
  auto node = std::make_unique<Node>(Node::Kind::MachineRegister);
  node->text = name;
  Push(std::move(node));
}

void OptimizingEmitter::LoadArrayElement(int base) {
  NodePtr index = Pop();
  if (index->IsConstant()) {
    // The element's word number is known; it is still read through XLOAD, which checks it.
    index->value = machine::Add(index->value, base);
    base = 0;
  }
  auto node = std::make_unique<Node>(Node::Kind::Element);
  node->value = base;
  node->Add(std::move(index));
  Push(std::move(node));
}

void OptimizingEmitter::Negate() {
  NodePtr operand = Pop();
  if (operand->IsConstant()) {
    operand->value = machine::Neg(operand->value);
    Push(std::move(operand));
    return;
  }
  auto node = std::make_unique<Node>(Node::Kind::Negate);
  node->Add(std::move(operand));
  Push(std::move(node));
}

void OptimizingEmitter::LogicalNot() {
  NodePtr operand = Pop();
  if (operand->IsConstant()) {
    operand->value = machine::Not(operand->value);
    Push(std::move(operand));
    return;
  }
  auto node = std::make_unique<Node>(Node::Kind::Not);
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
  auto node = std::make_unique<Node>(Node::Kind::Binary);
  node->op = op;
  node->Add(std::move(left));
  node->Add(std::move(right));
  Push(std::move(node));
}

void OptimizingEmitter::TermOperator(TermOp op) {
  PushBinary(op == TermOp::Mul ? BinaryOp::Mul : op == TermOp::Div ? BinaryOp::Div : BinaryOp::And);
}

void OptimizingEmitter::SumOperator(SumOp op) {
  PushBinary(op == SumOp::Add ? BinaryOp::Add : op == SumOp::Sub ? BinaryOp::Sub : BinaryOp::Or);
}

void OptimizingEmitter::Comparison(Relation relation, std::string_view trueLabel, std::string_view) {
  NodePtr right = Pop();
  NodePtr left = Pop();
  if (left->IsConstant() && right->IsConstant()) {
    left->value = Holds(relation, left->value, right->value) ? -1 : 0;
    Push(std::move(left));
    return;
  }
  auto node = std::make_unique<Node>(Node::Kind::Compare);
  node->relation = relation;
  node->text = trueLabel;
  node->Add(std::move(left));
  node->Add(std::move(right));
  Push(std::move(node));
}

void OptimizingEmitter::ConditionTrue() { LoadConstant(-1); }

void OptimizingEmitter::BeginCall(int) { callBases_.push_back(values_.size()); }

void OptimizingEmitter::EndCall(std::string_view owner, std::string_view method, int, int position) {
  auto node = std::make_unique<Node>(Node::Kind::Call);
  node->text = std::string(owner) + "_" + std::string(method) + ":";
  size_t base = callBases_.back();
  callBases_.pop_back();
  for (size_t i = base; i < values_.size(); ++i) node->Add(std::move(values_[i]));
  values_.resize(base);
  if (position == 0) {
    EvaluateCall(*node, kR1);
  } else {
    Push(std::move(node));
  }
}

void OptimizingEmitter::BeginLibraryCall(std::string_view mnemonic, bool result, int position) {
  auto node = std::make_unique<Node>(Node::Kind::LibraryCall);
  node->text = mnemonic;
  node->result = result;
  node->value = position;
  libraryCalls_.push_back(std::move(node));
}

void OptimizingEmitter::EndLibraryExpression() {
  Node& call = *libraryCalls_.back();
  call.parts.push_back({true, ""});
  call.Add(Pop());
}

void OptimizingEmitter::LibraryText(std::string_view text) {
  libraryCalls_.back()->parts.push_back({false, "\"" + std::string(text) + "\""});
}

void OptimizingEmitter::LibraryConstant(int value, std::string_view className) {
  std::string text = className.empty() ? " " + Number(value) + " " : std::string(className) + ": ";
  libraryCalls_.back()->parts.push_back({false, std::move(text)});
}

void OptimizingEmitter::EndLibraryCall() {
  NodePtr node = std::move(libraryCalls_.back());
  libraryCalls_.pop_back();
  if (node->value == 0) {
    EvaluateLibraryCall(*node, kR1);
  } else {
    Push(std::move(node));
  }
}

void OptimizingEmitter::DiscardValue() { Pop(); }

// ---- code for trees ----

// A call may change every register: the values held below `reg` are kept on the stack.
void OptimizingEmitter::SaveBelow(int reg) {
  for (int r = kR1; r < reg; ++r) EmitPush(r);
}

void OptimizingEmitter::RestoreBelow(int reg) {
  for (int r = reg - 1; r >= kR1; --r) Emit("POP     ", Reg(r), 0, Bit(r));
}

// Leaves the node's value in `reg`; registers below it keep their values, those above it
// (and R5, R6) may change.
void OptimizingEmitter::Evaluate(const Node& node, int reg) {
  const std::string target = Reg(reg);
  switch (node.kind) {
    case Node::Kind::Constant: Emit("LOAD    ", target + "  " + Number(node.value), 0, Bit(reg)); return;
    case Node::Kind::Field: EmitMemory("LOAD    ", Memory::LoadField, reg, node.value); return;
    case Node::Kind::FrameWord: EmitMemory("LOADBP  ", Memory::LoadFrame, reg, node.value); return;
    case Node::Kind::OuterFrameWord:
      EmitFrameWalk(node.links, node.value);
      Emit("XLOAD   ", target + "  R5", Bit(kR5), Bit(reg));
      return;
    case Node::Kind::MachineRegister: Emit("LOAD    ", target + "  " + node.text, 0, Bit(reg)); return;
    case Node::Kind::Negate:
      Evaluate(*node.kids[0], reg);
      Emit("NEG     ", Regs(reg, reg), Bit(reg), Bit(reg));
      return;
    case Node::Kind::Not:
      Evaluate(*node.kids[0], reg);
      Emit("NOT     ", Regs(reg, reg), Bit(reg), Bit(reg));
      return;
    case Node::Kind::Binary: EvaluateBinary(node, reg); return;
    case Node::Kind::Compare: {
      // CMP, then -1 or 0 by the relation; LOAD leaves the flags alone.
      EvaluateBinary(node, reg);
      Emit("LOAD    ", target + "  -1", 0, Bit(reg));
      EmitJump(BranchMnemonic(node.relation), node.text, true);
      Emit("LOAD    ", target + "  0", 0, Bit(reg));
      EmitLabel(node.text);
      return;
    }
    case Node::Kind::Element: {
      const Node& index = *node.kids[0];
      if (index.IsConstant()) {
        Emit("LOAD    ", target + "  " + Number(index.value), 0, Bit(reg));
      } else {
        Evaluate(index, reg);
        if (node.value != 0) Emit("ADD     ", target + "  " + Number(node.value), Bit(reg), Bit(reg));
      }
      Emit("XLOAD   ", Regs(reg, reg), Bit(reg), Bit(reg));
      return;
    }
    case Node::Kind::Call: EvaluateCall(node, reg); return;
    case Node::Kind::LibraryCall: EvaluateLibraryCall(node, reg); return;
  }
}

// Left operand into `reg`, then the right one as an immediate, into the next register, or,
// when the value registers are used up, through the stack. Compare nodes end with the CMP.
// The left operands of a chain (a + b - c ...) are walked without recursion.
void OptimizingEmitter::EvaluateBinary(const Node& node, int reg) {
  std::vector<const Node*> spine{&node};
  while (spine.back()->kids[0]->kind == Node::Kind::Binary) spine.push_back(spine.back()->kids[0].get());
  const Node& bottom = *spine.back();
  const Node* left = bottom.kids[0].get();
  const Node* right = bottom.kids[1].get();
  // Constants have no effects, so a commutative operation may take its constant last.
  if (bottom.kind == Node::Kind::Binary && Commutative(bottom.op) && left->IsConstant() && !right->IsConstant()) {
    std::swap(left, right);
  }
  Evaluate(*left, reg);
  ApplyRight(bottom, *right, reg);
  for (size_t i = spine.size() - 1; i-- > 0;) ApplyRight(*spine[i], *spine[i]->kids[1], reg);
}

void OptimizingEmitter::ApplyRight(const Node& node, const Node& right, int reg) {
  const bool compare = node.kind == Node::Kind::Compare;
  std::string_view mnemonic = compare ? "CMP     " : Mnemonic(node.op);
  const unsigned writes = compare ? 0 : Bit(reg);
  if (right.IsConstant()) {
    Emit(mnemonic, Reg(reg) + "  " + Number(right.value), Bit(reg), writes);
  } else if (reg < kLastValueRegister) {
    Evaluate(right, reg + 1);
    Emit(mnemonic, Regs(reg, reg + 1), Bit(reg) | Bit(reg + 1), writes);
  } else {
    Emit("PUSH    ", Reg(reg), Bit(reg), 0);
    Evaluate(right, reg);
    Emit("LOAD    ", "R5  " + Reg(reg), Bit(reg), Bit(kR5));
    Emit("POP     ", Reg(reg), 0, Bit(reg));
    Emit(mnemonic, Reg(reg) + "  R5", Bit(reg) | Bit(kR5), writes);
  }
}

// Arguments are pushed in order, then the call; the method leaves its value in R4 (and R1).
void OptimizingEmitter::EvaluateCall(const Node& node, int reg) {
  SaveBelow(reg);
  for (const NodePtr& argument : node.kids) {
    Evaluate(*argument, kR1);
    EmitPush(kR1);
  }
  Emit("CALL    ", node.text, 0, kAllRegisters);
  lines_.back().memory = Memory::Clobber;
  for (size_t i = 0; i < node.kids.size(); ++i) Emit("POP     ", "R6 ; discard", 0, Bit(kR6));
  if (reg != kR4) EmitCopy(reg, kR4);
  RestoreBelow(reg);
}

// The operands as the one-pass code names them: the first expression in R1, the second in
// R2 (or again in R1 for a call with a result register, which is R1 here); the value is in R1.
void OptimizingEmitter::EvaluateLibraryCall(const Node& node, int reg) {
  SaveBelow(reg);
  std::string operand = "  ";
  if (node.result) operand += " R1 ";
  size_t expressions = 0;
  for (const Node::Part& part : node.parts) {
    if (!part.expression) {
      operand += part.text;
      continue;
    }
    ++expressions;
    const Node& argument = *node.kids[expressions - 1];
    if (expressions == 1 || (expressions == 2 && node.result)) {
      operand += " R1 ";
      Evaluate(argument, kR1);
    } else if (expressions == 2) {
      operand += " R2 ";
      Evaluate(argument, kR2);
    } else {
      Evaluate(argument, kR1);
    }
  }
  EmitOpaque(node.text, operand);
  if (reg != kR1) EmitCopy(reg, kR1);
  RestoreBelow(reg);
}

void OptimizingEmitter::BranchOn(const Node& node, bool when, std::string_view target) {
  const std::string whenValue = when ? "R1  -1" : "R1  0";
  const std::string otherValue = when ? "R1  0" : "R1  -1";
  if (node.IsConstant()) {
    Emit("LOAD    ", "R1  " + Number(node.value), 0, Bit(kR1), true);
    if ((node.value != 0) == when) EmitJump("BRA     ", target, false);
    return;
  }
  if (node.kind == Node::Kind::Compare) {
    EvaluateBinary(node, kR1);
    Emit("LOAD    ", whenValue, 0, Bit(kR1), true);
    EmitJump(BranchMnemonic(when ? node.relation : Opposite(node.relation)), target, true);
    Emit("LOAD    ", otherValue, 0, Bit(kR1), true);
    return;
  }
  Evaluate(node, kR1);
  Emit("CMP     ", "R1  0", Bit(kR1), 0);
  EmitJump(when ? "BNE     " : "BEQ     ", target, true);
}

// ---- statements ----

void OptimizingEmitter::StoreField(int word) {
  Evaluate(*Pop(), kR1);
  EmitMemory("STORE   ", Memory::StoreField, kR1, word);
}

void OptimizingEmitter::StoreFrameWord(int offset) {
  Evaluate(*Pop(), kR1);
  EmitMemory("STORBP  ", Memory::StoreFrame, kR1, offset);
}

void OptimizingEmitter::StoreOuterFrameWord(int links, int offset) {
  Evaluate(*Pop(), kR1);
  EmitFrameWalk(links, offset);
  Emit("XSTORE  ", "R1  R5", Bit(kR1) | Bit(kR5), 0);
  lines_.back().memory = Memory::Clobber;
}

// The index first, then the value, as written; R1 ends with the value.
void OptimizingEmitter::StoreArrayElement(int base) {
  NodePtr value = Pop();
  NodePtr index = Pop();
  if (index->IsConstant()) {
    Evaluate(*value, kR1);
    Emit("LOAD    ", "R2  " + Number(machine::Add(index->value, base)), 0, Bit(kR2));
    Emit("XSTORE  ", "R1  R2", Bit(kR1) | Bit(kR2), 0);
    lines_.back().memory = Memory::Clobber;
    return;
  }
  Evaluate(*index, kR1);
  if (base != 0) Emit("ADD     ", "R1  " + Number(base), Bit(kR1), Bit(kR1));
  Evaluate(*value, kR2);
  Emit("XSTORE  ", "R2  R1", Bit(kR1) | Bit(kR2), 0);
  lines_.back().memory = Memory::Clobber;
  Emit("LOAD    ", "R1  R2", Bit(kR2), Bit(kR1), true);
}

void OptimizingEmitter::StoreMachineRegister(std::string_view name) {
  Evaluate(*Pop(), kR1);
  Emit("LOAD    ", std::string(name) + "  R1", Bit(kR1), 0);
}

void OptimizingEmitter::SwitchValue() {
  Evaluate(*Pop(), kR1);
  Emit("PUSH    ", "R1", Bit(kR1), 0);
}

void OptimizingEmitter::ReturnValue() { Evaluate(*Pop(), kR1); }

void OptimizingEmitter::IfTest(std::string_view endLabel) { BranchOn(*Pop(), false, endLabel); }
void OptimizingEmitter::LoopTop(std::string_view topLabel) { loops_.push_back({lines_.size(), std::string(topLabel), nullptr, ""}); }

// The condition is tested at the top and, when it can be written twice, again at the end,
// so each iteration runs one conditional branch; otherwise the end branches to the top.
void OptimizingEmitter::LoopTest(std::string_view endLabel) {
  NodePtr condition = Pop();
  OpenLoop& loop = loops_.back();
  if (!condition->Repeatable()) {
    Line label;
    label.flow = Flow::Label;
    label.mnemonic = loop.topLabel;
    label.place = CurrentPlace();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(loop.top), std::move(label));
    BranchOn(*condition, false, endLabel);
    return;
  }
  BranchOn(*condition, false, endLabel);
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
    EmitJump("BRA     ", topLabel, false);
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
    Line jump;
    jump.flow = Flow::Jump;
    jump.mnemonic = "BRA     ";
    jump.operand = conditionLabel;
    jump.target = conditionLabel;
    jump.place = CurrentPlace();
    step.lines.push_back(std::move(jump));
  }
  EmitLabel(bodyLabel);
}

// Nothing branches to the step here, so its label is not written.
void OptimizingEmitter::ForEnd(std::string_view, std::string_view exitLabel) {
  StepCapture step = std::move(steps_.back());
  steps_.pop_back();
  for (Line& line : step.lines) lines_.push_back(std::move(line));
  if (step.condition) BranchOn(*step.condition, true, step.bodyLabel);
  EmitLabel(exitLabel);
}

void OptimizingEmitter::BranchAndLabel(std::string_view target, std::string_view label) {
  EmitJump("BRA     ", target, false);
  EmitLabel(label);
}

void OptimizingEmitter::CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                                 int value) {
  EmitLabel(testLabel);
  Emit("POP     ", "R1", 0, Bit(kR1));
  Emit("PUSH    ", "R1", Bit(kR1), 0);
  Emit("CMP     ", "R1  " + Number(value), Bit(kR1), 0);
  EmitJump("BNE     ", nextLabel, true);
  EmitLabel(bodyLabel);
}

void OptimizingEmitter::SwitchEnd(std::string_view label) {
  EmitLabel(label);
  Emit("POP     ", "R1", 0, Bit(kR1));
}

void OptimizingEmitter::Branch(std::string_view target) { EmitJump("BRA     ", target, false); }
void OptimizingEmitter::Label(std::string_view label) { EmitLabel(label); }
void OptimizingEmitter::AsmLine(std::string_view text) { EmitOpaque(text, " ; asm"); }

}  // namespace zelk
