// The instruction record both code generators make: an operation of the instruction table
// (common/instructions.h), its operands as typed values, how it is spelled and the source
// place it belongs to. Records never hold text of an instruction line; AssemblyWriter
// (assembly_writer.h) alone turns them into .zka lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"

namespace zelk {

// A source place registered with the writer (AssemblyWriter::AddPlace); kNoPlace for the
// lines before the first place (the header).
using PlaceId = int;
inline constexpr PlaceId kNoPlace = -1;

// Operands as written: "R4", "-3", "7#", "main:", "\"text\"".
enum class OperandKind : uint8_t {
  Register,  // a register, by its number (common/word.h)
  Number,    // an immediate value
  DataWord,  // "n#": a data-memory word, or a frame offset for LOADBP and STORBP
  Label,     // a code address: the label's name with its colon
  Text,      // an inline text, without its double quotes
};

// Tags for the operand kinds a plain number cannot tell apart.
struct DataWord {
  int32_t number;
};
struct CodeLabel {
  std::string_view name;  // with its colon
};
struct InlineText {
  std::string_view text;
};

struct Operand {
  OperandKind kind = OperandKind::Number;
  int32_t value = 0;  // the register number, the number, the data word or frame offset
  std::string text;   // the label or the text

  Operand() = default;
  Operand(Reg reg) : kind(OperandKind::Register), value(reg) {}  // NOLINT: registers convert
  Operand(int32_t number) : value(number) {}                       // NOLINT: numbers convert
  Operand(DataWord word) : kind(OperandKind::DataWord), value(word.number) {}
  Operand(CodeLabel label) : kind(OperandKind::Label), text(label.name) {}
  Operand(InlineText inlineText) : kind(OperandKind::Text), text(inlineText.text) {}

  bool IsRegister(Reg reg) const { return kind == OperandKind::Register && value == reg; }
  bool operator==(const Operand&) const = default;
};

// The operands of one instruction: most have at most three, kept in place; the constant lists
// of library calls (up to 15) go on in a vector.
class OperandList {
 public:
  static constexpr size_t kInPlace = 3;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Operand& operator[](size_t i) const { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }
  Operand& operator[](size_t i) { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }
  void push_back(Operand operand) {
    if (size_ < kInPlace) {
      inPlace_[size_] = std::move(operand);
    } else {
      more_.push_back(std::move(operand));
    }
    ++size_;
  }

 private:
  std::array<Operand, kInPlace> inPlace_;
  std::vector<Operand> more_;
  size_t size_ = 0;
};

// How an instruction line is spelled. The compiler's own instructions are Padded; the other
// forms are kept because stored .zka files and the exact tests hold them.
enum class Spelling : uint8_t {
  Padded,  // mnemonic padded to eight columns, operands two spaces apart: "LOAD    R4  R1"
  Narrow,  // the same with one space between operands: "CMP     R1 0" (the if statement's test)
  Bare,    // the mnemonic alone, unpadded: "RETURN" (the exits of methods and INIT)
  Call,    // a library call: the mnemonic, two spaces, then " R1 ", " 5 ", "Ball: ", "\"hi\""
};

struct Instruction {
  Op op = Op::NOOP;
  Spelling spelling = Spelling::Padded;
  OperandList operands;
  std::string_view comment;  // written after " ; " ("discard"); static text
  PlaceId place = kNoPlace;

  // The label a branch or CALL goes to (its only operand), or "".
  std::string_view Target() const {
    return operands.size() == 1 && operands[0].kind == OperandKind::Label ? std::string_view(operands[0].text)
                                                                           : std::string_view();
  }
};

// An instruction of the given operation and operands, padded.
template <typename... Operands>
Instruction MakeInstruction(Op op, Operands&&... operands) {
  Instruction instruction;
  instruction.op = op;
  (instruction.operands.push_back(Operand(std::forward<Operands>(operands))), ...);
  return instruction;
}

}  // namespace zelk
