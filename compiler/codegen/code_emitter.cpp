#include "compiler/codegen/code_emitter.h"

#include <charconv>

namespace zelk {
namespace {

constexpr std::string_view kIndent = "        ";
constexpr size_t kStreamChunk = 1 << 20;  // bytes collected before a write to the stream

constexpr std::string_view kHeaderRule = ";+----------------------------------------------+";
constexpr std::string_view kHeaderTitle = ";|      This file was compiled by zlc.          |";

std::string Number(int value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string_view BranchMnemonic(Relation relation) {
  switch (relation) {
    case Relation::Equal: return "BEQ     ";
    case Relation::NotEqual: return "BNE     ";
    case Relation::Greater: return "BGR     ";
    case Relation::GreaterEqual: return "BGE     ";
    case Relation::Less: return "BLS     ";
    case Relation::LessEqual: return "BLE     ";
  }
  return "BEQ     ";
}

void LabelGenerator::SetOwner(std::string_view name) {
  owner_ = name;
  method_.clear();
  counter_ = 0;
}

void LabelGenerator::SetMethod(std::string_view name) {
  method_ = name;
  counter_ = 0;
}

std::string LabelGenerator::NewLabel() {
  std::string label = owner_ + "_" + method_ + "_" + Number(counter_) + ":";
  ++counter_;
  return label;
}

void CodeEmitter::Flush() {
  if (mode_ == OutputMode::Stream && stream_ != nullptr && !text_.empty()) {
    std::fwrite(text_.data(), 1, text_.size(), stream_);
    std::fflush(stream_);
  }
  if (mode_ != OutputMode::Memory) text_.clear();
}

void CodeEmitter::SetPlace(const SourcePlace& place) {
  if (currentPlace_ >= 0 && places_[static_cast<size_t>(currentPlace_)] == place) return;
  places_.push_back(place);
  currentPlace_ = static_cast<int>(places_.size()) - 1;
}

SourceMap CodeEmitter::LineMap() const {
  SourceMap map(SourceMap::Keys::ZkaLines);
  for (const auto& [line, place] : linePlaces_) {
    map.Add(line, place >= 0 ? places_[static_cast<size_t>(place)] : SourcePlace{});
  }
  return map;
}

void CodeEmitter::EndLine() {
  ++linesWritten_;
  if (linePlaces_.empty() || linePlaces_.back().second != currentPlace_) {
    linePlaces_.emplace_back(linesWritten_, currentPlace_);
  }
  text_.push_back('\n');
  if (mode_ != OutputMode::Memory && text_.size() >= kStreamChunk) CodeEmitter::Flush();  // the text only
}

void CodeEmitter::WriteLabel(std::string_view text) {
  text_.append(text);
  EndLine();
}

void CodeEmitter::WriteInstruction(std::string_view mnemonic, std::string_view operand) {
  text_.append(kIndent);
  text_.append(mnemonic);
  text_.append(operand);
  EndLine();
}

void CodeEmitter::WriteBlankLine() { EndLine(); }

void CodeEmitter::Header() {
  WriteLabel(kHeaderRule);
  WriteLabel(kHeaderTitle);
  WriteLabel(kHeaderRule);
  WriteBlankLine();
  WriteInstruction("BRA     ", "main:");
}

void CodeEmitter::ProcessEntryStub(std::string_view className) {
  std::string name(className);
  WriteLabel(name + ":");
  WriteInstruction("CALL    ", name + "_INIT:");
  WriteInstruction("CALL    ", name + "_RUN:");
  WriteInstruction("DELPRC  ", "");
}

void CodeEmitter::MethodExit() {
  WriteInstruction("LOAD    ", "R4  R1");
  WriteInstruction("RETURN", "");
  WriteBlankLine();
}

void CodeEmitter::InitExit() { WriteInstruction("RETURN", ""); }

void CodeEmitter::RunEntry(std::string_view owner) {
  std::string name(owner);
  WriteLabel(name + "_RUN:");
  WriteInstruction("RECEIV  ", "RL");
  WriteInstruction("CMP     ", "RL  0");
  WriteInstruction("BEQ     ", name + "_RUN_BODY:");
  WriteInstruction("CALL    ", name + "_EVENT:");
  WriteLabel(name + "_RUN_BODY:");
}

void CodeEmitter::RunExit(std::string_view owner) {
  WriteInstruction("THROW   ", "");
  WriteInstruction("BRA     ", std::string(owner) + "_RUN:");
}

void CodeEmitter::EventExit() {
  WriteInstruction("THROW   ", "");
  WriteInstruction("RETURN  ", "");
}

void CodeEmitter::InheritedSpecialMethod(std::string_view owner, std::string_view super, std::string_view suffix) {
  WriteLabel(std::string(owner) + std::string(suffix));
  WriteInstruction("BRA     ", std::string(super) + std::string(suffix));
}

void CodeEmitter::FrameEntry(int localWords) { WriteInstruction("ENTER   ", Number(localWords)); }
void CodeEmitter::FrameExit() { WriteInstruction("LEAVE   ", ""); }

void CodeEmitter::LoadConstant(int value) { WriteInstruction("LOAD    ", "R4  " + Number(value)); }
void CodeEmitter::LoadField(int word) { WriteInstruction("LOAD    ", "R4  " + Number(word) + "#"); }
void CodeEmitter::LoadFrameWord(int offset) { WriteInstruction("LOADBP  ", "R4  " + Number(offset) + "#"); }

// R5 = the frame base `links` + 1 frames out, plus the word's offset.
void CodeEmitter::FrameWalk(int links, int offset) {
  WriteInstruction("LOADBP  ", "R5  0#");
  for (int i = 0; i < links; ++i) {
    WriteInstruction("LOAD    ", "R6  R5");
    WriteInstruction("XLOAD   ", "R5  R6");
  }
  WriteInstruction("ADD     ", "R5  " + Number(offset));
}

void CodeEmitter::LoadOuterFrameWord(int links, int offset) {
  FrameWalk(links, offset);
  WriteInstruction("XLOAD   ", "R4  R5");
}

void CodeEmitter::LoadMachineRegister(std::string_view name) {
  WriteInstruction("LOAD    ", "R4  " + std::string(name));
}

void CodeEmitter::LoadArrayElement(int base) {
  WriteInstruction("ADD     ", "R1  " + Number(base));
  WriteInstruction("XLOAD   ", "R4  R1");
  WriteInstruction("POP     ", "R3");
  WriteInstruction("POP     ", "R2");
  WriteInstruction("POP     ", "R1");
}

void CodeEmitter::SaveRegisters() {
  WriteInstruction("PUSH    ", "R1");
  WriteInstruction("PUSH    ", "R2");
  WriteInstruction("PUSH    ", "R3");
}

void CodeEmitter::RestoreRegisters() {
  WriteInstruction("LOAD    ", "R4  R1");
  WriteInstruction("POP     ", "R3");
  WriteInstruction("POP     ", "R2");
  WriteInstruction("POP     ", "R1");
}

void CodeEmitter::Negate() { WriteInstruction("NEG     ", "R4  R4"); }
void CodeEmitter::LogicalNot() { WriteInstruction("NOT     ", "R4  R4"); }
void CodeEmitter::TermStart() { WriteInstruction("LOAD    ", "R3  R4"); }

void CodeEmitter::TermOperator(TermOp op) {
  std::string_view mnemonic = op == TermOp::Mul ? "MUL     " : op == TermOp::Div ? "DIV     " : "AND     ";
  WriteInstruction(mnemonic, "R3  R4");
}

void CodeEmitter::SumStart() {
  if (skipDepth_ == 0) {
    WriteInstruction("LOAD    ", "R2  R3");
  } else if (skipDepth_ == 1) {
    WriteInstruction("LOAD    ", "R2  R4");
    skipDepth_ = 0;
  }
}

void CodeEmitter::SumOperator(SumOp op) {
  std::string_view mnemonic = op == SumOp::Add ? "ADD     " : op == SumOp::Sub ? "SUB     " : "OR      ";
  if (skipDepth_ == 1) {
    WriteInstruction(mnemonic, "R2  R4");
    skipDepth_ = 0;
  } else {
    WriteInstruction(mnemonic, "R2  R3");
  }
}

void CodeEmitter::ConditionResult() {
  switch (skipDepth_) {
    case 0: WriteInstruction("LOAD    ", "R1  R2"); break;
    case 1: WriteInstruction("LOAD    ", "R1  R3"); skipDepth_ = 0; break;
    case 2: WriteInstruction("LOAD    ", "R1  R4"); skipDepth_ = 0; break;
    default: break;
  }
}

void CodeEmitter::Comparison(Relation relation, std::string_view trueLabel, std::string_view endLabel) {
  std::string_view second = skipDepth_ == 0 ? "R1  R2" : skipDepth_ == 1 ? "R1  R3" : "R1  R4";
  skipDepth_ = 0;
  WriteInstruction("CMP     ", second);
  WriteInstruction(BranchMnemonic(relation), trueLabel);
  WriteInstruction("LOAD    ", "R1  0");
  WriteInstruction("BRA     ", endLabel);
  WriteLabel(trueLabel);
  WriteInstruction("LOAD    ", "R1  -1");
  WriteLabel(endLabel);
}

void CodeEmitter::ConditionTrue() { WriteInstruction("LOAD    ", "R1  -1"); }
void CodeEmitter::PushArgument() { WriteInstruction("PUSH    ", "R1"); }

void CodeEmitter::SecondLibraryArgument() {
  WriteInstruction("LOAD    ", "R2  R1");
  WriteInstruction("POP     ", "R1");
}

void CodeEmitter::BeginCondition() {
  factorCountStack_.push_back(factorCount_);
  factorCount_ = 0;
  skipDepth_ = 0;
}

void CodeEmitter::EndCondition() {
  factorCount_ = factorCountStack_.back();
  factorCountStack_.pop_back();
}

void CodeEmitter::SingleOperand() { ++skipDepth_; }
void CodeEmitter::BeginParenthesis() { SaveRegisters(); }
void CodeEmitter::EndParenthesis() { RestoreRegisters(); }
void CodeEmitter::BeginArrayIndex() { SaveRegisters(); }

// A call as the first factor of a condition finds nothing to save yet.
void CodeEmitter::BeginCall(int position) {
  if (position > 1) SaveRegisters();
}

void CodeEmitter::CallArgument() { PushArgument(); }

void CodeEmitter::EndCall(std::string_view owner, std::string_view method, int arguments, int position) {
  WriteInstruction("CALL    ", std::string(owner) + "_" + std::string(method) + ":");
  for (int i = 0; i < arguments; ++i) WriteInstruction("POP     ", "R6 ; discard");
  if (position > 1) RestoreRegisters();
}

// The operand text names R1 for the first expression argument (and for the second of a call
// with a result, which evaluates both into R1), R2 for the second; the result register is R4
// for the first factor of a condition, else R1.
void CodeEmitter::BeginLibraryCall(std::string_view mnemonic, bool result, int position) {
  if (position > 1) SaveRegisters();
  LibraryCallState call;
  call.mnemonic = mnemonic;
  call.operand = "  ";
  if (result) call.operand += position == 1 ? " R4 " : " R1 ";
  call.result = result;
  call.position = position;
  libraryCalls_.push_back(std::move(call));
}

void CodeEmitter::BeginLibraryExpression() {
  LibraryCallState& call = libraryCalls_.back();
  ++call.expressions;
  if (call.expressions == 1 || (call.expressions == 2 && call.result)) {
    call.operand += " R1 ";
  } else if (call.expressions == 2) {
    call.operand += " R2 ";
    PushArgument();
  }
}

void CodeEmitter::EndLibraryExpression() {
  const LibraryCallState& call = libraryCalls_.back();
  if (call.expressions == 2 && !call.result) SecondLibraryArgument();
}

void CodeEmitter::LibraryText(std::string_view text) {
  libraryCalls_.back().operand.append(1, '"').append(text).append(1, '"');
}

void CodeEmitter::LibraryConstant(int value, std::string_view className) {
  std::string& operand = libraryCalls_.back().operand;
  if (className.empty()) {
    operand.append(1, ' ').append(Number(value)).append(1, ' ');
  } else {
    operand.append(className).append(": ");
  }
}

// A call without a result register leaves its value in R1; as the first factor of a
// condition the value is expected in R4.
void CodeEmitter::EndLibraryCall() {
  LibraryCallState call = std::move(libraryCalls_.back());
  libraryCalls_.pop_back();
  WriteInstruction(call.mnemonic, call.operand);
  if (call.position == 1 && !call.result) WriteInstruction("LOAD    ", "R4  R1");
  if (call.position > 1) RestoreRegisters();
}

void CodeEmitter::StoreIndex() { PushArgument(); }
void CodeEmitter::SwitchValue() { PushArgument(); }
void CodeEmitter::ForStepEnd(std::string_view conditionLabel, std::string_view bodyLabel) {
  BranchAndLabel(conditionLabel, bodyLabel);
}
void CodeEmitter::ForEnd(std::string_view stepLabel, std::string_view exitLabel) { BranchAndLabel(stepLabel, exitLabel); }

void CodeEmitter::StoreField(int word) { WriteInstruction("STORE   ", "R1  " + Number(word) + "#"); }
void CodeEmitter::StoreFrameWord(int offset) { WriteInstruction("STORBP  ", "R1  " + Number(offset) + "#"); }

void CodeEmitter::StoreOuterFrameWord(int links, int offset) {
  FrameWalk(links, offset);
  WriteInstruction("XSTORE  ", "R1  R5");
}

void CodeEmitter::StoreArrayElement(int base) {
  WriteInstruction("POP     ", "R2");
  WriteInstruction("ADD     ", "R2  " + Number(base));
  WriteInstruction("XSTORE  ", "R1  R2");
}

void CodeEmitter::StoreMachineRegister(std::string_view name) {
  WriteInstruction("LOAD    ", std::string(name) + "  R1");
}

void CodeEmitter::IfTest(std::string_view endLabel) {
  WriteInstruction("CMP     ", "R1 0");
  WriteInstruction("BEQ     ", endLabel);
}

void CodeEmitter::LoopTest(std::string_view endLabel) {
  WriteInstruction("CMP     ", "R1  0");
  WriteInstruction("BEQ     ", endLabel);
}

void CodeEmitter::DoTest(std::string_view topLabel) {
  WriteInstruction("CMP     ", "R1  0");
  WriteInstruction("BNE     ", topLabel);
}

void CodeEmitter::ForTest(std::string_view stepLabel, std::string_view bodyLabel, std::string_view exitLabel) {
  WriteInstruction("CMP     ", "R1  0");
  WriteInstruction("BEQ     ", exitLabel);
  WriteInstruction("BRA     ", bodyLabel);
  WriteLabel(stepLabel);
}

void CodeEmitter::BranchAndLabel(std::string_view target, std::string_view label) {
  Branch(target);
  WriteLabel(label);
}

void CodeEmitter::CaseTest(std::string_view testLabel, std::string_view nextLabel, std::string_view bodyLabel,
                           int value) {
  WriteLabel(testLabel);
  WriteInstruction("POP     ", "R1");
  WriteInstruction("PUSH    ", "R1");
  WriteInstruction("CMP     ", "R1  " + Number(value));
  WriteInstruction("BNE     ", nextLabel);
  WriteLabel(bodyLabel);
}

void CodeEmitter::SwitchEnd(std::string_view label) {
  WriteLabel(label);
  WriteInstruction("POP     ", "R1");
}

void CodeEmitter::Branch(std::string_view target) { WriteInstruction("BRA     ", target); }
void CodeEmitter::Label(std::string_view label) { WriteLabel(label); }
void CodeEmitter::AsmLine(std::string_view text) { WriteInstruction(text, " ; asm"); }

}  // namespace zelk
