// Library calls: every callable row of the instruction table, with the argument pattern of
// its call descriptor, compiles to the argument code and one instruction line whose operand
// text is built while the arguments are read. Each call builds its operand text in its own
// frame, so calls nested in arguments to any depth keep their texts apart.
#include "common/instructions.h"
#include "compiler/frontend/compiler.h"
#include "compiler/frontend/tokens.h"

namespace zelk {
namespace {

enum ArgumentKind : uint32_t { kArgEnd = 0, kArgExpression = 1, kArgText = 2, kArgConstant = 3 };

constexpr uint32_t kResultFlag = 2;
constexpr uint32_t kPatternMask = ~3u;

// The descriptor table: the callable rows of the instruction table, by code.
const InstructionInfo* FindCallable(int code) {
  if (!IsLibraryToken(code)) return nullptr;
  const InstructionInfo* row = FindByOpcode(static_cast<uint8_t>(code - kTokLibraryFirst));
  return row != nullptr && row->Callable() ? row : nullptr;
}

}  // namespace

// library_call -> library_name "(" [ argument { "," argument } ] ")"
void Compiler::CompileLibraryCall(int code, int position) {
  const InstructionInfo* row = FindCallable(code);
  if (row == nullptr) ReportError("this function is not supported.");
  uint32_t descriptor = row->CallDescriptor();
  uint32_t pattern = descriptor & kPatternMask;
  bool result = (descriptor & kResultFlag) != 0;
  std::string operand = "  ";
  NextToken();
  Require(kTokLParen, " ( required. (lib call)");
  NextToken();
  if (result) operand += position == 1 ? " R4 " : " R1 ";
  int expressions = 0;
  for (;;) {
    uint32_t kind = pattern >> 30;
    pattern <<= 2;
    if (kind == kArgExpression) {
      ++expressions;
      if (expressions == 1 || (expressions == 2 && result)) {
        operand += " R1 ";
        CompileCondition();
      } else if (expressions == 2) {
        operand += " R2 ";
        emitter_->PushArgument();
        CompileCondition();
        emitter_->SecondLibraryArgument();
      } else {
        CompileCondition();
      }
    } else if (kind == kArgText) {
      if (currentToken_ != kTokString) ReportError("string required.(function)");
      operand.append(1, '"').append(TokenText()).append(1, '"');
      NextToken();
    } else if (kind == kArgConstant) {
      int value = ConstantExpression();
      if (classNameOperand_.empty()) {
        operand.append(1, ' ').append(std::to_string(value)).append(1, ' ');
      } else {
        operand.append(classNameOperand_).append(": ");
      }
    }
    if (currentToken_ == kTokComma) NextToken();
    if (kind == kArgEnd || currentToken_ == kTokRParen) break;
  }
  Require(kTokRParen, " ) required. (lib call)");
  NextToken();
  emitter_->LibraryCall(row->mnemonic, operand);
  // A call without a result register leaves its value in R1; as the first factor of a
  // condition the value is expected in R4.
  if (position == 1 && !result) emitter_->LibraryResultToFactor();
}

}  // namespace zelk
