// Library calls: every callable row of the instruction table, with the argument pattern of
// its call descriptor, compiles to the argument code and one instruction whose operands the
// code generator collects while the arguments are read. Arguments left off at the end count
// as 0 and are warned about; a call given too many is told what it takes.
#include <string>

#include "common/instructions.h"
#include "compiler/frontend/compiler.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

enum ArgumentKind : uint32_t { kArgEnd = 0, kArgExpression = 1, kArgText = 2, kArgConstant = 3 };

constexpr uint32_t kPatternMask = ~3u;

// The descriptor table: the callable rows of the instruction table, by code.
const InstructionInfo* FindCallable(int code) {
  if (!IsLibraryToken(code)) return nullptr;
  const InstructionInfo* row = FindByOpcode(static_cast<uint8_t>(code - kTokLibraryFirst));
  return row != nullptr && row->Callable() ? row : nullptr;
}

// "Pause takes 1 argument (ms)", "Stop takes no arguments", "DefPlane takes at most 15 ...".
std::string WhatItTakes(const InstructionInfo& row) {
  const int count = row.ArgumentCount();
  std::string text = std::string(row.sourceName) + " takes ";
  if (count == 0) return text + "no arguments";
  if (row.TakesList()) text += "at most ";
  return text + std::to_string(count) + (count == 1 ? " argument (" : " arguments (") +
         std::string(row.argumentNames) + ")";
}

}  // namespace

// library_call -> library_name "(" [ argument { "," argument } ] ")"
void Compiler::CompileLibraryCall(int code, int position) {
  const InstructionInfo* row = FindCallable(code);
  uint32_t descriptor = row != nullptr ? row->CallDescriptor() : 0;
  uint32_t pattern = descriptor & kPatternMask;
  generator_->BeginLibraryCall(row, position);
  if (row == nullptr) ReportError("this function is not supported.");
  const DiagnosticNote call = NoteAtToken(NoteKind::Hint, "");  // where the call's name begins
  auto takes = [&call, row] {
    DiagnosticNote hint = call;
    hint.text = WhatItTakes(*row);
    return hint;
  };
  NextToken();
  Require(kTokLParen, " ( required. (lib call)");
  NextToken();
  // An empty list where an argument is needed fails at the first argument.
  if (currentToken_ == kTokRParen && pattern != kArgEnd) AddErrorHint(takes());
  // Note and Midi carry their second and third constants as bytes of one word.
  const Op op = static_cast<Op>(row->opcode);
  const bool byteData = op == Op::NOTE || op == Op::MIDI;
  int constants = 0;
  int given = 0;
  for (;;) {
    uint32_t kind = pattern >> 30;
    pattern <<= 2;
    if (kind != kArgEnd) ++given;
    if (kind == kArgExpression) {
      generator_->BeginArgument();
      CompileCondition();
      generator_->EndArgument();
    } else if (kind == kArgText) {
      if (currentToken_ != kTokString) ReportError("string required.(function)");
      generator_->TextArgument(TokenText());
      NextToken();
    } else if (kind == kArgConstant) {
      int value = ConstantExpression();
      if (byteData && ++constants > 1 && (value < 0 || value > 255)) {
        std::string message = "value " + std::to_string(value) + " does not fit a byte (0..255).";
        ReportError(message);
      }
      generator_->ConstantArgument(value, classNameOperand_);
    }
    if (currentToken_ == kTokComma) NextToken();
    if (kind == kArgEnd || currentToken_ == kTokRParen) break;
  }
  // More arguments than it takes, or no ")"; at the end of the input an unclosed string or
  // comment is the likelier cause, and the report's hint names it.
  if (currentToken_ != kTokRParen && currentToken_ != kTokEndOfInput) AddErrorHint(takes());
  Require(kTokRParen, " ) required. (lib call)");
  NextToken();
  generator_->EndCall();
  if (given < row->ArgumentCount() && !row->TakesList()) {
    DiagnosticNote warning = takes();
    warning.text += "; " + std::to_string(given) + " given, the missing ones count as 0";
    Warn(std::move(warning));
  }
}

}  // namespace zelk
