/*
 * Turns words into token codes through one table that is built on first use from the keyword rows,
 * the instruction names and the register names. TokenName maps a code back to the text that error
 * reports show.
 */
#include "compiler/frontend/tokens.h"

#include <string>
#include <unordered_map>

#include "common/instructions.h"

namespace zelk {
namespace {

// Keywords, library call names and register names with their codes. Keywords are entered
// first so that they win over any instruction source name of the same spelling.
std::unordered_map<std::string_view, int> BuildWordTable() {
  std::unordered_map<std::string_view, int> words;
  for (const TokenInfo& token : kTokens) {
    if (token.category == TokenCategory::Keyword || token.category == TokenCategory::Reserved) {
      // emplace never overwrites, so an instruction or register name that is already entered
      // cannot replace it.
      words.emplace(token.text, token.code);
    }
  }
  for (const InstructionInfo& row : kInstructions) words.emplace(row.sourceName, row.Code());
  for (int code = kTokRegisterFirst; code <= kTokRegisterLast; ++code) words.emplace(RegisterTokenName(code), code);
  return words;
}

}  // namespace

int ClassifyWord(std::string_view word) {
  // Built once, on the first call; later calls only look up.
  static const std::unordered_map<std::string_view, int> kWords = BuildWordTable();
  auto found = kWords.find(word);
  return found == kWords.end() ? kTokIdentifier : found->second;
}

std::string TokenName(int code, std::string_view tokenText, int numberValue) {
  if (code == kTokIdentifier || code == kTokString) return std::string(tokenText);
  // These are the symbol kind codes kSymClassName to kSymConstant, which are shown by the current
  // token text.
  if (code >= 205 && code <= 210) return std::string(tokenText);
  if (code == kTokNumber) return std::to_string(numberValue);
  if (code == kTokNothing) return "";
  if (code >= kTokRegisterFirst && code <= kTokRegisterLast) {
    return std::string(RegisterTokenName(code));
  }
  if (IsLibraryToken(code)) {
    // The code minus 0x1000 is the operation code: 0x1005 looks up opcode 5.
    const InstructionInfo* row = FindByOpcode(static_cast<uint8_t>(code - kTokLibraryFirst));
    if (row != nullptr) return std::string(row->mnemonic);
    return "<unknown>";
  }
  // Operators, keywords and the remaining fixed rows are found by a linear scan of the token list.
  for (const TokenInfo& token : kTokens) {
    if (token.code == code) return std::string(token.text);
  }
  return "<unknown>";
}

}  // namespace zelk
