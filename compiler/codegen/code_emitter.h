// The .zka writer: the only place that formats assembly lines. Lines are collected in memory
// and written to the output stream in large pieces (and whenever the compilation ends, also
// after an error), so the file always holds every line produced so far when zlc stops.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  std::string owner_;
  std::string method_;
  int counter_ = 0;
};

// The relational operators of a comparison, by their branch.
enum class Relation { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };
enum class TermOp { Mul, Div, And };
enum class SumOp { Add, Sub, Or };

class CodeEmitter {
 public:
  // Memory keeps the whole text; Stream writes it to `stream` (not owned); Discard drops it.
  CodeEmitter(OutputMode mode, std::FILE* stream = nullptr) : mode_(mode), stream_(stream) { text_.reserve(1 << 16); }
  ~CodeEmitter() { Flush(); }
  CodeEmitter(const CodeEmitter&) = delete;
  CodeEmitter& operator=(const CodeEmitter&) = delete;

  // Writes the collected lines to the stream (Stream mode); Memory mode keeps them.
  void Flush();
  const std::string& Text() const { return text_; }
  std::string TakeText() { return std::move(text_); }
  // Memory mode: room for about `bytes` of text, so a large output grows without copies.
  void Reserve(size_t bytes) {
    if (mode_ == OutputMode::Memory) text_.reserve(bytes);
  }

  // Primitives.
  void WriteLabel(std::string_view text);
  void WriteInstruction(std::string_view mnemonic, std::string_view operand);
  void WriteBlankLine();

  // Program and class layout.
  void Header();
  void ProcessEntryStub(std::string_view className);
  void MethodExit();
  void InitExit();
  void RunEntry(std::string_view owner);
  void RunExit(std::string_view owner);
  void EventExit();
  void InheritedSpecialMethod(std::string_view owner, std::string_view super, std::string_view suffix);
  void FrameEntry(int localWords);
  void FrameExit();

  // Expressions.
  void LoadConstant(int value);
  void LoadField(int word);
  void LoadFrameWord(int offset);  // LOADBP R4 offset# (parameters > 0, locals < 0)
  void LoadOuterFrameWord(int links, int offset);
  void LoadMachineRegister(std::string_view name);
  void LoadArrayElement(int base);
  void SaveRegisters();
  void RestoreRegisters();
  void Negate();
  void LogicalNot();
  void TermStart();
  void TermOperator(TermOp op);
  void SumStart();
  void SumOperator(SumOp op);
  void ConditionResult();
  void Comparison(Relation relation, std::string_view trueLabel, std::string_view endLabel);
  void ConditionTrue();
  void PushArgument();
  void Call(std::string_view owner, std::string_view method);
  void DiscardArguments(int n);
  void SecondLibraryArgument();
  void LibraryCall(std::string_view mnemonic, std::string_view operand);
  void LibraryResultToFactor();

  // Statements.
  void StoreField(int word);
  void StoreFrameWord(int offset);
  void StoreOuterFrameWord(int links, int offset);
  void StoreArrayElement(int base);
  void StoreMachineRegister(std::string_view name);
  void IfTest(std::string_view endLabel);
  void LoopTest(std::string_view endLabel);
  void DoTest(std::string_view topLabel);
  void ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel);
  void BranchAndLabel(std::string_view target, std::string_view label);
  void CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel, int value);
  void SwitchEnd(std::string_view label);
  void Branch(std::string_view target);
  void Label(std::string_view label);
  void AsmLine(std::string_view text);

  // Register ladder state of the expression compiler.
  int skipDepth = 0;
  int factorCount = 0;
  std::vector<int> factorCountStack;  // unbounded: deep nesting keeps every count

 private:
  void EndLine();
  void FrameWalk(int links, int offset);

  OutputMode mode_;
  std::FILE* stream_;
  std::string text_;
};

}  // namespace zelk
