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
  kRegister,  // a register, by its number (common/word.h)
  kNumber,    // an immediate value
  kDataWord,  // "n#": a data-memory word, or a frame offset for LOADBP and STORBP
  kLabel,     // a code address: the label's name with its colon
  kText,      // an inline text, without its double quotes
};

// The operand kinds a plain number cannot tell apart, as arguments of Instruction::Add.
struct DataWord {
  int32_t number;
};
struct CodeLabel {
  std::string_view name;  // with its colon
};
struct InlineText {
  std::string_view text;
};

// One operand. A label or text is kept by the list it belongs to (OperandList::TextOf).
struct Operand {
  OperandKind kind = OperandKind::kNumber;
  int32_t value = 0;    // the register number, the number, the data word or frame offset;
                        // for a label or text where it starts in the list's texts
  uint32_t length = 0;  // a label's or text's length

  bool IsRegister(Reg reg) const { return kind == OperandKind::kRegister && value == reg; }
};

// How an instruction line is spelled. The compiler's own instructions are Padded; the other
// forms are kept because stored .zka files and the exact tests hold them.
enum class Spelling : uint8_t {
  kPadded,  // mnemonic padded to eight columns, operands two spaces apart: "LOAD    R4  R1"
  kNarrow,  // the same with one space between operands: "CMP     R1 0" (the if statement's test)
  kBare,    // the mnemonic alone, unpadded: "RETURN" (the exits of methods and INIT)
  kCall,    // a library call: the mnemonic, two spaces, then " R1 ", " 5 ", "Ball: ", "\"hi\""
};

// The operands of one instruction, in order. Most instructions have at most three, kept in
// place; the constant lists of library calls (up to 15 operands) go on in a vector. The labels
// and texts are kept one after the other in one string.
class OperandList {
 public:
  void Add(Reg reg) { Push({OperandKind::kRegister, reg, 0}); }
  void Add(int32_t number) { Push({OperandKind::kNumber, number, 0}); }
  void Add(DataWord word) { Push({OperandKind::kDataWord, word.number, 0}); }
  void Add(CodeLabel label) { AddText(OperandKind::kLabel, label.name); }
  void Add(InlineText text) { AddText(OperandKind::kText, text.text); }
  void Clear() {
    count_ = 0;
    more_.clear();
    texts_.clear();
  }

  size_t Count() const { return count_; }
  const Operand& At(size_t i) const { return i < kInPlace ? inPlace_[i] : more_[i - kInPlace]; }
  size_t TextLength() const { return texts_.size(); }  // of all labels and texts
  std::string_view TextOf(const Operand& operand) const {
    return std::string_view(texts_.data() + operand.value, operand.length);
  }
  // Puts another register in place of the register operand i.
  void SetRegister(size_t i, Reg reg) { (i < kInPlace ? inPlace_[i] : more_[i - kInPlace]).value = reg; }

 private:
  static constexpr size_t kInPlace = 3;

  void Push(Operand operand) {
    if (count_ < kInPlace) {
      inPlace_[count_] = operand;
    } else {
      more_.push_back(operand);
    }
    ++count_;
  }
  void AddText(OperandKind kind, std::string_view text) {
    Push({kind, static_cast<int32_t>(texts_.size()), static_cast<uint32_t>(text.size())});
    texts_.append(text);
  }

  std::array<Operand, kInPlace> inPlace_{};
  std::vector<Operand> more_;
  uint32_t count_ = 0;
  std::string texts_;
};

struct Instruction {
  Op op = Op::NOOP;
  Spelling spelling = Spelling::kPadded;
  OperandList operands;
  std::string_view comment;  // written after " ; " ("discard"); static text
  PlaceId place = kNoPlace;

  // The label a branch or CALL goes to (its only operand), or "".
  std::string_view Target() const {
    return operands.Count() == 1 && operands.At(0).kind == OperandKind::kLabel ? operands.TextOf(operands.At(0))
                                                                                : std::string_view();
  }
  // Makes the instruction go to another label (its only operand).
  void SetTarget(std::string_view label) {
    std::string name(label);  // label may lie in the operands' own texts
    operands.Clear();
    operands.Add(CodeLabel{name});
  }
};

// An instruction of the given operation and operands (Reg, int32_t, DataWord, CodeLabel,
// InlineText), padded.
template <typename... Operands>
Instruction MakeInstruction(Op op, Operands&&... operands) {
  Instruction instruction;
  instruction.op = op;
  (instruction.operands.Add(std::forward<Operands>(operands)), ...);
  return instruction;
}

}  // namespace zelk
