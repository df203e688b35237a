// The .zka writer: the only place that formats assembly lines. Lines are collected in memory
// and written to the output stream in large pieces (and whenever the compilation ends, also
// after an error), so the file always holds every line produced so far when zlc stops.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/source_map.h"

namespace zelk {

enum class OutputMode { Memory, Stream, Discard };

class LabelGenerator {
 public:
  void SetOwner(std::string_view name);
  void SetMethod(std::string_view name);
  std::string NewLabel();
  std::string MethodLabel() const { return owner_ + "_" + method_ + ":"; }
  std::string OwnerLabel(std::string_view suffix) const { return owner_ + std::string(suffix); }
  const std::string& Owner() const { return owner_; }
  const std::string& Method() const { return method_; }

 private:
  std::string owner_;
  std::string method_;
  int counter_ = 0;
};

// The relational operators of a comparison, by their branch.
enum class Relation { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };

// The conditional branch taken when the relation holds, padded as the emitters write mnemonics.
std::string_view BranchMnemonic(Relation relation);
enum class TermOp { Mul, Div, And };
enum class SumOp { Add, Sub, Or };

// The parser reports what it reads through these calls; CodeEmitter writes the one-pass code
// (a factor in R4, a term in R3, a sum in R2, a condition in R1). The optimizing emitter
// (optimizing_emitter.h) overrides the expression and statement calls and writes its own code.
class CodeEmitter {
 public:
  // Memory keeps the whole text; Stream writes it to `stream` (not owned); Discard drops it.
  CodeEmitter(OutputMode mode, std::FILE* stream = nullptr) : mode_(mode), stream_(stream) { text_.reserve(1 << 16); }
  virtual ~CodeEmitter() { Flush(); }
  CodeEmitter(const CodeEmitter&) = delete;
  CodeEmitter& operator=(const CodeEmitter&) = delete;

  // Writes the collected lines to the stream (Stream mode); Memory mode keeps them.
  virtual void Flush();
  const std::string& Text() const { return text_; }
  std::string TakeText() { return std::move(text_); }
  // Memory mode: room for about `bytes` of text, so a large output grows without copies.
  void Reserve(size_t bytes) {
    if (mode_ == OutputMode::Memory) text_.reserve(bytes);
  }

  // Source places: every line written from now on belongs to `place` (line 0: no source).
  void SetPlace(const SourcePlace& place);
  // The current place as a number that UsePlace takes back (-1: none yet).
  int CurrentPlace() const { return currentPlace_; }
  void UsePlace(int place) { currentPlace_ = place; }
  // The .zka line numbers (from 1) of the lines written so far and their places.
  SourceMap LineMap() const;

  // Primitives.
  void WriteLabel(std::string_view text);
  void WriteInstruction(std::string_view mnemonic, std::string_view operand);
  void WriteBlankLine();

  // Program and class layout.
  void Header();
  void ProcessEntryStub(std::string_view className);
  virtual void MethodExit();
  virtual void InitExit();
  void RunEntry(std::string_view owner);
  virtual void RunExit(std::string_view owner);
  virtual void EventExit();
  void InheritedSpecialMethod(std::string_view owner, std::string_view super, std::string_view suffix);
  virtual void FrameEntry(int localWords);
  virtual void FrameExit();

  // Expressions.
  virtual void LoadConstant(int value);
  virtual void LoadField(int word);
  virtual void LoadFrameWord(int offset);  // LOADBP R4 offset# (parameters > 0, locals < 0)
  virtual void LoadOuterFrameWord(int links, int offset);
  virtual void LoadMachineRegister(std::string_view name);
  virtual void LoadArrayElement(int base);
  virtual void Negate();
  virtual void LogicalNot();
  virtual void TermStart();
  virtual void TermOperator(TermOp op);
  virtual void SumStart();
  virtual void SumOperator(SumOp op);
  virtual void ConditionResult();
  virtual void Comparison(Relation relation, std::string_view trueLabel, std::string_view endLabel);
  virtual void ConditionTrue();

  // Structure of a condition as the parser reads it.
  virtual void BeginCondition();
  virtual void EndCondition();
  virtual void SingleOperand();  // a term of one factor, or an expression of one term
  int BeginFactor() { return ++factorCount_; }  // the factor's position in its condition, from 1
  virtual void BeginParenthesis();
  virtual void EndParenthesis();
  virtual void BeginArrayIndex();
  // A method call; position 0 is a call statement, else the position of the factor.
  virtual void BeginCall(int position);
  virtual void CallArgument();
  virtual void EndCall(std::string_view owner, std::string_view method, int arguments, int position);
  // A library call: the instruction's mnemonic, whether it writes a result register, and the
  // position as for method calls. Arguments are reported in order.
  virtual void BeginLibraryCall(std::string_view mnemonic, bool result, int position);
  virtual void BeginLibraryExpression();
  virtual void EndLibraryExpression();
  virtual void LibraryText(std::string_view text);
  virtual void LibraryConstant(int value, std::string_view className);
  virtual void EndLibraryCall();
  // A library constant read as a statement: its value is not used.
  virtual void DiscardValue() {}

  // Statements.
  virtual void StoreIndex();   // the index of an array assignment, before its value
  virtual void SwitchValue();  // the value of a switch, kept on the stack
  virtual void ReturnValue() {}
  // A while statement: its top (the continue target, before the condition) and its end.
  virtual void LoopTop(std::string_view topLabel) { Label(topLabel); }
  virtual void LoopEnd(std::string_view topLabel, std::string_view exitLabel) { BranchAndLabel(topLabel, exitLabel); }
  // The end of a for statement's step (before its body) and of its body.
  virtual void ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel);
  virtual void ForEnd(std::string_view stepLabel, std::string_view exitLabel);
  virtual void StoreField(int word);
  virtual void StoreFrameWord(int offset);
  virtual void StoreOuterFrameWord(int links, int offset);
  virtual void StoreArrayElement(int base);
  virtual void StoreMachineRegister(std::string_view name);
  virtual void IfTest(std::string_view endLabel);
  virtual void LoopTest(std::string_view endLabel);
  virtual void DoTest(std::string_view topLabel);
  virtual void ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel);
  virtual void BranchAndLabel(std::string_view target, std::string_view label);
  virtual void CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                        int value);
  virtual void SwitchEnd(std::string_view label);
  virtual void Branch(std::string_view target);
  virtual void Label(std::string_view label);
  virtual void AsmLine(std::string_view text);

 protected:
  void EndLine();
  void FrameWalk(int links, int offset);
  void PushArgument();

 private:
  void SaveRegisters();
  void RestoreRegisters();
  void SecondLibraryArgument();

  // A library call being compiled: its operand text grows as the arguments are read.
  struct LibraryCallState {
    std::string mnemonic;
    std::string operand;
    bool result = false;
    int position = 0;
    int expressions = 0;
  };

  // Register ladder state of the expression compiler.
  int skipDepth_ = 0;
  int factorCount_ = 0;
  std::vector<int> factorCountStack_;  // unbounded: deep nesting keeps every count
  std::vector<LibraryCallState> libraryCalls_;

  OutputMode mode_;
  std::FILE* stream_;
  std::string text_;
  std::vector<SourcePlace> places_;
  int currentPlace_ = -1;
  int linesWritten_ = 0;
  std::vector<std::pair<int, int>> linePlaces_;  // first .zka line of a run of lines, its place
};

}  // namespace zelk
