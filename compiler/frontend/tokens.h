// Token codes of the source language. One list with a category column; the keyword lookup
// and the display texts of the error report are derived from it.
#pragma once

#include <string_view>

#include "common/word.h"

namespace zelk {

// Keyword: a word of the grammar; Reserved: a word the lexer keeps from names that the grammar
// never accepts.
enum class TokenCategory { Operator, DisplayOnly, Keyword, Reserved, Special };

// X(Name, code, "display text", category)
#define ZELK_TOKENS(X)                                 \
  X(LParen, 1, "(", Operator)                          \
  X(RParen, 2, ")", Operator)                          \
  X(LBracket, 3, "[", Operator)                        \
  X(RBracket, 4, "]", Operator)                        \
  X(LBrace, 5, "{", Operator)                          \
  X(RBrace, 6, "}", Operator)                          \
  X(Comma, 7, ",", Operator)                           \
  X(Colon, 8, ":", Operator)                           \
  X(Semicolon, 9, ";", Operator)                       \
  X(Dot, 10, ".", Operator)                            \
  X(Not, 11, "!", Operator)                            \
  X(Plus, 12, "+", Operator)                           \
  X(Minus, 13, "-", Operator)                          \
  X(Star, 14, "*", Operator)                           \
  X(Slash, 15, "/", Operator)                          \
  X(Percent, 16, "%", Operator)                        \
  X(Bar, 17, "|", Operator)                            \
  X(Amp, 18, "&", Operator)                            \
  X(ShiftRight, 19, ">>", Operator)                    \
  X(ShiftLeft, 20, "<<", Operator)                     \
  X(PlusPlus, 21, "++", Operator)                      \
  X(MinusMinus, 22, "--", Operator)                    \
  X(Assign, 23, "= ", Operator)                        \
  X(PercentAssign, 24, "%=", Operator)                 \
  X(AmpAssign, 25, "&=", Operator)                     \
  X(StarAssign, 26, "*=", Operator)                    \
  X(PlusAssign, 27, "+=", Operator)                    \
  X(MinusAssign, 28, "-=", Operator)                   \
  X(SlashAssign, 29, "/=", Operator)                   \
  X(ShiftLeftAssign, 30, "<<=", Operator)              \
  X(ShiftRightAssign, 31, ">>=", Operator)             \
  X(CaretAssign, 32, "^=", Operator)                   \
  X(BarAssign, 33, "|=", Operator)                     \
  X(Greater, 34, ">", Operator)                        \
  X(Less, 35, "<", Operator)                           \
  X(GreaterEqual, 36, ">=", Operator)                  \
  X(LessEqual, 37, "<=", Operator)                     \
  X(AndAnd, 38, "&&", Operator)                        \
  X(OrOr, 39, "||", Operator)                          \
  X(Equal, 40, "==", Operator)                         \
  X(NotEqual, 41, "!=", Operator)                      \
  X(UShiftRight, 42, ">>>", DisplayOnly)               \
  X(UShiftRightAssign, 43, ">>>=", DisplayOnly)        \
  X(Question, 44, "?", Operator)                       \
  X(Caret, 45, "^", Operator)                          \
  X(Tilde, 46, "~", Operator)                          \
  X(Boolean, 100, "boolean", Reserved)                 \
  X(Byte, 101, "byte", Reserved)                       \
  X(Char, 102, "char", Reserved)                       \
  X(Double, 103, "double", Reserved)                   \
  X(Float, 104, "float", Reserved)                     \
  X(Int, 105, "int", Keyword)                          \
  X(Long, 106, "long", Reserved)                       \
  X(Short, 107, "short", Reserved)                     \
  X(Break, 108, "break", Keyword)                      \
  X(Continue, 109, "continue", Keyword)                \
  X(Case, 110, "case", Keyword)                        \
  X(Default, 111, "default", Keyword)                  \
  X(Do, 112, "do", Keyword)                            \
  X(Else, 113, "else", Keyword)                        \
  X(For, 114, "for", Keyword)                          \
  X(If, 115, "if", Keyword)                            \
  X(Return, 117, "return", Keyword)                    \
  X(Switch, 118, "switch", Keyword)                    \
  X(While, 119, "while", Keyword)                      \
  X(Class, 120, "class", Keyword)                      \
  X(Extends, 121, "extends", Keyword)                  \
  X(Implements, 122, "implements", Reserved)           \
  X(Import, 123, "import", Keyword)                    \
  X(Interface, 124, "interface", Reserved)             \
  X(Package, 125, "package", Reserved)                 \
  X(Throws, 126, "throws", Reserved)                   \
  X(Void, 127, "void", Reserved)                       \
  X(Catch, 128, "catch", Reserved)                     \
  X(Finally, 129, "finally", Reserved)                 \
  X(ThrowKw, 130, "throw", Reserved)                   \
  X(Try, 131, "try", Reserved)                         \
  X(Super, 132, "super", Reserved)                     \
  X(This, 133, "this", Reserved)                       \
  X(Abstract, 134, "abstract", Reserved)               \
  X(Final, 135, "final", Keyword)                      \
  X(Native, 136, "native", Reserved)                   \
  X(Private, 137, "private", Reserved)                 \
  X(Protected, 138, "protected", Reserved)             \
  X(Public, 139, "public", Reserved)                   \
  X(Static, 140, "static", Reserved)                   \
  X(Synchronized, 141, "synchronized", Reserved)       \
  X(Transient, 142, "transient", Reserved)             \
  X(Volatile, 143, "volatile", Keyword)                \
  X(Library, 150, "library", Keyword)                  \
  X(Asm, 151, "asm", Keyword)                          \
  X(EndOfInput, 200, "[EOF]", Special)                 \
  X(Identifier, 201, "", Special)                      \
  X(Number, 202, "", Special)                          \
  X(CharDisplay, 203, "<chr>", DisplayOnly)            \
  X(String, 204, "", Special)

enum TokenCode : int {
  kTokNothing = 0,
#define ZELK_TOKEN_ENUM(name, code, text, category) kTok##name = code,
  ZELK_TOKENS(ZELK_TOKEN_ENUM)
#undef ZELK_TOKEN_ENUM
  kTokRegisterFirst = 300,  // RQ; R1 .. R6 are 308 .. 313
  kTokRegisterLast = 313,
  kTokMachineRegisterLast = 307,  // RB: RQ .. RB can be read and written by name
  kTokLibraryFirst = 0x1000,      // 0x1000 + operation code
  kTokLibraryLast = 0x10ff,
};

struct TokenInfo {
  int code;
  std::string_view text;
  TokenCategory category;
};

inline constexpr TokenInfo kTokens[] = {
#define ZELK_TOKEN_ROW(name, code, text, category) {code, text, TokenCategory::category},
    ZELK_TOKENS(ZELK_TOKEN_ROW)
#undef ZELK_TOKEN_ROW
};

// The name of a register token: tokens 300 .. 313 are the machine's registers 1 .. 14
// (RQ RL RX RY RZ RH RP RB R1 .. R6), named as in assembly.
inline std::string_view RegisterTokenName(int code) { return RegisterName(code - kTokRegisterFirst + 1); }
constexpr Reg RegisterOfToken(int code) { return static_cast<Reg>(code - kTokRegisterFirst + 1); }

// The code of a word read as an identifier: a keyword, a library call name (0x1000 +
// operation code), a register (300..313), or kTokIdentifier.
int ClassifyWord(std::string_view word);

// The fixed display text of a token code; `tokenText` and `numberValue` stand for the reader's
// current token text and number (used for identifiers, strings, numbers and symbol kinds).
std::string TokenName(int code, std::string_view tokenText, int numberValue);

constexpr bool IsLibraryToken(int code) { return code >= kTokLibraryFirst && code <= kTokLibraryLast; }
constexpr bool IsMachineRegisterToken(int code) {
  return code >= kTokRegisterFirst && code <= kTokMachineRegisterLast;
}

}  // namespace zelk
