// What the parser tells a code generator, and nothing more.
//
// The parser (Compiler, compiler/frontend/compiler.h) reads the source once and reports what
// it reads through this interface, in source order: one call for each point of the grammar
// where code can be written. Everything a generator needs comes as an argument: the labels
// (made by the parser's LabelGenerator, so both generators number them alike), where a variable
// lives, which instruction a library call names, a factor's position in its condition, the
// shape of an operand just read, the source place. A generator sees no tokens, symbol tables or
// other parser state; the parser sees no instructions or text. Generators make Instruction
// records (instruction.h) and hand them to an AssemblyWriter (assembly_writer.h), which alone
// spells them.
//
// Two generators implement it: CodeEmitter (code_emitter.h) writes the one-pass code as the
// calls arrive; OptimizingEmitter (optimizing_emitter.h, zlc -O) builds a tree of each condition
// and writes code where the value is used. A call that marks a point where one of them has
// nothing to do is still made: the parser does not know which generator listens.
//
// The calls of each construct, in order (a condition is itself such a sequence):
//
//   program     BeginProgram, then for each class BeginClass, its methods,
//               InheritedSpecialMethod for each of INIT, RUN, EVENT it does not define, EndOwner;
//               for each library its methods, EndOwner
//   method      MethodEntry, FrameEntry, statements, FrameExit, MethodExit
//   block       (with locals) FrameEntry, statements, FrameExit
//   condition   expression ConditionResult [expression Comparison]
//   expression  term [BeginOperators(Sum) {term Operator}]
//   term        factor [BeginOperators(Term) {factor Operator}]
//   factor      LoadConstant | Load | factor Unary | BeginParenthesis condition EndParenthesis
//               | BeginIndex condition LoadElement | call
//   call        BeginMethodCall or BeginLibraryCall, the arguments, EndCall; an argument is
//               BeginArgument condition EndArgument, TextArgument or ConstantArgument
//   assignment  condition Store | condition StoreIndex condition StoreElement
//   call stmt   a call at position 0; a library constant as a statement: LoadConstant DiscardValue
//   if          condition IfTest(E) statement BranchAndLabel(X, E) [statement] Label(X); an
//               else-if chain makes its labels X in order and writes them last to first
//   while       LoopTop(T) condition LoopTest(E) statement LoopEnd(T, E)
//   do          Label(T) statement condition DoTest(T) statement
//   for         [statement] Label(C) (condition | ConditionTrue) ForTest(S, B, X) [statement]
//               ForStepEnd(C, B) statement ForEnd(S, X)
//   switch      condition SwitchValue, then per case group CaseTest(A, C, B, value) or, for
//               default, Label(A) Label(B); the group's statements; Branch(B'); at the end
//               Label(B) Label(K) SwitchEnd(A)
//   break, continue   Branch(label)
//   return      [condition ReturnValue]
//   asm         AsmLine(text)
//
// After a compile error the parser stops calling; Flush then hands on what was held back.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/instructions.h"
#include "common/word.h"
#include "compiler/codegen/instruction.h"

namespace zelk {

enum class MethodKind : uint8_t { kOrdinary, kInit, kRun, kEvent };

// What an operand just read consists of: a single factor, a product of factors (one term), or
// a sum of terms. The one-pass code holds the three in R4, R3 and R2.
enum class OperandShape : uint8_t { kFactor, kTerm, kSum };
enum class Precedence : uint8_t { kTerm, kSum };  // "*", "/", "&" bind closer than "+", "-", "|"
enum class BinaryOp : uint8_t { kMul, kDiv, kAnd, kAdd, kSub, kOr };
enum class UnaryOp : uint8_t { kNegate, kNot };
enum class Relation : uint8_t { kEqual, kNotEqual, kGreater, kGreaterEqual, kLess, kLessEqual };

constexpr Precedence PrecedenceOf(BinaryOp op) {
  return op == BinaryOp::kMul || op == BinaryOp::kDiv || op == BinaryOp::kAnd ? Precedence::kTerm : Precedence::kSum;
}

// The conditional branch taken when the relation holds after CMP.
constexpr Op BranchOf(Relation relation) {
  switch (relation) {
    case Relation::kEqual: return Op::BEQ;
    case Relation::kNotEqual: return Op::BNE;
    case Relation::kGreater: return Op::BGR;
    case Relation::kGreaterEqual: return Op::BGE;
    case Relation::kLess: return Op::BLS;
    case Relation::kLessEqual: return Op::BLE;
  }
  return Op::BEQ;
}

// Where a variable lives: what a load reads and a store writes.
struct Variable {
  enum class Kind : uint8_t {
    kField,           // data word `word`
    kFrameWord,       // offset `word` from the current frame base (parameters > 0, locals < 0)
    kOuterFrameWord,  // offset `word` in the frame `links` + 1 links out
    kMachineRegister  // `reg`, RQ .. RB
  };
  Kind kind = Kind::kField;
  int32_t word = 0;
  int links = 0;
  Reg reg = kRegNone;

  static Variable Field(int32_t word) { return {Kind::kField, word, 0, kRegNone}; }
  static Variable FrameWord(int32_t offset) { return {Kind::kFrameWord, offset, 0, kRegNone}; }
  static Variable OuterFrameWord(int links, int32_t offset) { return {Kind::kOuterFrameWord, offset, links, kRegNone}; }
  static Variable MachineRegister(Reg reg) { return {Kind::kMachineRegister, 0, 0, reg}; }
};

class CodeGenerator {
 public:
  virtual ~CodeGenerator() = default;

  // The code reported from now on belongs to `place`.
  virtual void SetPlace(PlaceId place) = 0;
  // Hands every line held back to the writer (before an error report, and at the end).
  virtual void Flush() = 0;

  // ---- program layout ----
  virtual void BeginProgram() = 0;
  virtual void BeginClass(std::string_view name) = 0;
  // `kind` (INIT, RUN or EVENT) of `owner` is the one of its ancestor `super`.
  virtual void InheritedSpecialMethod(std::string_view owner, std::string_view super, MethodKind kind) = 0;
  virtual void EndOwner() = 0;  // after a class or library
  virtual void MethodEntry(MethodKind kind, std::string_view owner, std::string_view method) = 0;
  virtual void MethodExit(MethodKind kind, std::string_view owner) = 0;
  virtual void FrameEntry(int localWords) = 0;
  virtual void FrameExit() = 0;

  // ---- conditions and expressions ----
  // The condition's first expression has been read (its shape).
  virtual void ConditionResult(OperandShape first) = 0;
  // The second expression has been read: the condition is first `relation` second; the
  // labels are the parser's, E made before T.
  virtual void Comparison(Relation relation, OperandShape second, std::string_view trueLabel,
                          std::string_view endLabel) = 0;
  // An empty for condition: true.
  virtual void ConditionTrue() = 0;
  // The first operand of a term or sum has been read and an operator follows.
  virtual void BeginOperators(Precedence level, OperandShape first) = 0;
  // The right operand of `op` has been read.
  virtual void Operator(BinaryOp op, OperandShape right) = 0;
  virtual void LoadConstant(int32_t value) = 0;
  virtual void Load(const Variable& variable) = 0;
  virtual void Unary(UnaryOp op) = 0;  // after its operand
  virtual void BeginParenthesis() = 0;
  virtual void EndParenthesis() = 0;
  virtual void BeginIndex() = 0;                 // "[" of an array element, before the index
  virtual void LoadElement(int32_t base) = 0;    // "]": the element at base + index

  // ---- calls ----
  // Position: 0 for a call statement, else the factor's position in its condition (from 1).
  // A method: its label and parameter count. A library call: the instruction's row, or null
  // when the name cannot be called (an error follows).
  virtual void BeginMethodCall(std::string_view label, int parameters, int position) = 0;
  virtual void BeginLibraryCall(const InstructionInfo* instruction, int position) = 0;
  virtual void BeginArgument() = 0;  // an expression argument: its condition follows
  virtual void EndArgument() = 0;
  virtual void TextArgument(std::string_view text) = 0;
  // A constant argument; className when the constant names a class (its entry is meant).
  virtual void ConstantArgument(int32_t value, std::string_view className) = 0;
  virtual void EndCall() = 0;
  virtual void DiscardValue() = 0;  // the value just loaded is not used

  // ---- statements ----
  virtual void Store(const Variable& variable) = 0;
  virtual void StoreIndex() = 0;  // the index of an array assignment, before its value
  virtual void StoreElement(int32_t base) = 0;
  virtual void ReturnValue() = 0;  // the condition's value becomes the method's result
  virtual void IfTest(std::string_view elseLabel) = 0;
  virtual void BranchAndLabel(std::string_view target, std::string_view label) = 0;
  virtual void LoopTop(std::string_view topLabel) = 0;
  virtual void LoopTest(std::string_view exitLabel) = 0;
  virtual void LoopEnd(std::string_view topLabel, std::string_view exitLabel) = 0;
  virtual void DoTest(std::string_view topLabel) = 0;
  virtual void ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel) = 0;
  virtual void ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel) = 0;
  virtual void ForEnd(std::string_view stepLabel, std::string_view exitLabel) = 0;
  virtual void SwitchValue() = 0;  // the switch value, kept for the case tests
  virtual void CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                        int32_t value) = 0;
  virtual void SwitchEnd(std::string_view testLabel) = 0;
  virtual void Branch(std::string_view target) = 0;
  virtual void Label(std::string_view label) = 0;
  virtual void AsmLine(std::string_view text) = 0;
};

}  // namespace zelk
