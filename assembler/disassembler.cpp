// One instruction back to assembly text, one helper per operand form; each helper returns
// the address of the next instruction. Used by the listing and by run-time traces.
#include <algorithm>
#include <cstdio>
#include <string>

#include "assembler/assembler.h"
#include "common/instructions.h"
#include "common/word.h"

namespace zelk {
namespace {

// Longest run of extra words shown for DEFPLN and DATA; the rest is shown as "...".
constexpr int64_t kShownListWords = 16;

// Carries the code, the instruction's own address, its decoded fields and the text being built.
// Every helper reads extra words only through Extra, and ends with Next, so neither step can index
// past the end of `code`.
struct Cursor {
  std::span<const int32_t> code;
  int64_t address;  // of the instruction word
  DecodedWord w;
  std::string& out;

  // Extra word k (1 = the word after the instruction word), if it lies inside the code.
  bool Extra(int64_t k, int32_t& word) const {
    // k counts from the instruction word. For example, with 10 words of code and an instruction at
    // 9, Extra(1) looks at 10 and returns false, so the caller shows "?".
    int64_t at = address + k;
    if (at >= static_cast<int64_t>(code.size())) return false;
    word = code[static_cast<size_t>(at)];
    return true;
  }
  // The next address after the instruction word and `extra` words, at most code.size().
  int32_t Next(int64_t extra) const {
    // The clamp keeps the header's promise. For an instruction at 8 with 3 extra words in code of
    // size 10, min(12, 10) returns 10.
    return static_cast<int32_t>(std::min<int64_t>(address + 1 + extra, static_cast<int64_t>(code.size())));
  }
};

void Arg(std::string& out, std::string_view text) {
  out += "  ";
  out += text;
}

void ArgNumber(std::string& out, int64_t value) { Arg(out, std::to_string(value)); }

void ArgReg(std::string& out, int reg) {
  std::string_view name = RegisterName(reg);
  if (name.empty())
    Arg(out, "R" + std::to_string(reg));  // 0 and 15 have no assembly name
  else
    Arg(out, name);
}

// A missing extra word is written as "?" in its position, so the operand count of the text still
// matches the form.
void ArgExtra(const Cursor& c, int64_t k) {
  int32_t word = 0;
  if (c.Extra(k, word))
    ArgNumber(c.out, word);
  else
    Arg(c.out, "?");
}

int32_t None(Cursor& c) { return c.Next(0); }

int32_t Reg(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  return c.Next(0);
}

int32_t OptReg(Cursor& c) {
  if (c.w.ra != 0) ArgReg(c.out, c.w.ra);
  return c.Next(0);
}

// The assembler puts a register in Ra, or puts a number in imm16 and leaves both register fields
// 0. A word with both fields 0 is therefore read as the number form.
int32_t Value(Cursor& c) {
  if (c.w.ra != 0 || c.w.rb != 0)
    ArgReg(c.out, c.w.ra);
  else
    ArgNumber(c.out, c.w.imm16);
  return c.Next(0);
}

int32_t Imm(Cursor& c) {
  ArgNumber(c.out, c.w.imm16);
  return c.Next(0);
}

// Rb 0 means the value is in the next word; an absent operand was assembled as a 0 there. kRegData
// means a data word n# with n in imm16. Any other Rb is a register.
int32_t Calc(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  if (c.w.rb == 0) {
    ArgExtra(c, 1);
    return c.Next(1);
  }
  if (c.w.rb == kRegData)
    Arg(c.out, std::to_string(c.w.imm16) + "#");
  else
    ArgReg(c.out, c.w.rb);
  return c.Next(0);
}

int32_t LoadMem(Cursor& c) {
  Arg(c.out, std::to_string(c.w.imm16) + "#");
  ArgExtra(c, 1);
  return c.Next(1);
}

int32_t Store(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  Arg(c.out, std::to_string(c.w.imm16) + "#");
  return c.Next(0);
}

// EncodeFrame stored k & 0xff in imm16, so the k is read back through Imm8 and written with its
// '#'.
int32_t Frame(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  Arg(c.out, std::to_string(c.w.Imm8()) + "#");
  return c.Next(0);
}

int32_t Enter(Cursor& c) {
  ArgNumber(c.out, c.w.Imm8());
  return c.Next(0);
}

int32_t RegReg(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  if (c.w.rb != 0) ArgReg(c.out, c.w.rb);  // an omitted second register is 0
  return c.Next(0);
}

int32_t RegS(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  if (c.w.rb != 0)
    ArgReg(c.out, c.w.rb);
  else
    ArgNumber(c.out, c.w.imm16);
  return c.Next(0);
}

int32_t Branch(Cursor& c) {
  ArgNumber(c.out, c.w.addr24);
  return c.Next(0);
}

// V comes from Ra when that is nonzero, otherwise from imm16. M is Rb when nonzero, otherwise the
// following word. This matches the zero-means-number choice made in EncodeMessage.
int32_t Message(Cursor& c) {
  if (c.w.ra != 0)
    ArgReg(c.out, c.w.ra);
  else
    ArgNumber(c.out, c.w.imm16);
  if (c.w.rb != 0) {
    ArgReg(c.out, c.w.rb);
    return c.Next(0);
  }
  ArgExtra(c, 1);
  return c.Next(1);
}

int32_t Motion(Cursor& c) {
  if (c.w.ra != 0 || c.w.rb != 0) {
    ArgReg(c.out, c.w.ra);
    if (c.w.rb != 0) ArgReg(c.out, c.w.rb);  // an omitted amount register is 0
    return c.Next(0);
  }
  ArgNumber(c.out, c.w.imm16);
  ArgExtra(c, 1);
  return c.Next(1);
}

// Used by GENPRC with 1 extra word and CHILD with 3. Each one missing at the end of the code shows
// "?", and Next then stops at code.size().
int32_t AddressAndWords(Cursor& c, int extra) {
  ArgNumber(c.out, c.w.addr24);
  for (int k = 1; k <= extra; ++k) ArgExtra(c, k);
  return c.Next(extra);
}

int32_t NewProcess(Cursor& c) { return AddressAndWords(c, 1); }
int32_t Child(Cursor& c) { return AddressAndWords(c, 3); }

int32_t Text(Cursor& c) {
  // Example: code size 5, instruction at 3, imm16 4. Then available is 1, count is 1, one word is
  // unpacked, "?" follows, and the result is min(8, 5) = 5.
  int64_t available = static_cast<int64_t>(c.code.size()) - (c.address + 1);
  int64_t count = std::min<int64_t>(c.w.imm16, std::max<int64_t>(available, 0));
  // The start is clamped to the end of the data, so a count of 0 never forms a pointer beyond one
  // past the last word.
  const int32_t* first = c.code.data() + std::min<int64_t>(c.address + 1, static_cast<int64_t>(c.code.size()));
  Arg(c.out, "\"" + UnpackText(first, static_cast<size_t>(count)) + "\"");
  if (count < c.w.imm16) Arg(c.out, "?");
  return c.Next(c.w.imm16);
}

// Inverse of EncodeNote's b + 256 * c: the low byte is b and the next byte is c.
int32_t Note(Cursor& c) {
  ArgNumber(c.out, c.w.imm16);
  int32_t word = 0;
  if (c.Extra(1, word)) {
    ArgNumber(c.out, word & 0xff);
    ArgNumber(c.out, (word >> 8) & 0xff);
  } else {
    Arg(c.out, "?");
  }
  return c.Next(1);
}

int32_t Words(Cursor& c, int count) {
  for (int k = 1; k <= count; ++k) ArgExtra(c, k);
  return c.Next(count);
}

int32_t Words2(Cursor& c) { return Words(c, 2); }
int32_t Words3(Cursor& c) { return Words(c, 3); }

// At most kShownListWords extra words are printed, but the return still skips all imm16 of them.
// For example, imm16 20 shows 16 words then "...", and returns address + 21, clamped.
int32_t RegList(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  int64_t shown = std::min<int64_t>(c.w.imm16, kShownListWords);
  for (int64_t k = 1; k <= shown; ++k) ArgExtra(c, k);
  if (c.w.imm16 > shown) Arg(c.out, "...");
  return c.Next(c.w.imm16);
}

// An omitted k was assembled as 0, so a k of 0 is not printed either.
int32_t RegConst(Cursor& c) {
  ArgReg(c.out, c.w.ra);
  if (c.w.imm16 != 0) ArgNumber(c.out, c.w.imm16);
  return c.Next(0);
}

using Helper = int32_t (*)(Cursor&);

// The final return covers a form value outside the listed enumerators.
Helper HelperOf(OperandForm form) {
  switch (form) {
    case OperandForm::None: return None;
    case OperandForm::Reg: return Reg;
    case OperandForm::OptReg: return OptReg;
    case OperandForm::Value: return Value;
    case OperandForm::Imm: return Imm;
    case OperandForm::Calc: return Calc;
    case OperandForm::LoadMem: return LoadMem;
    case OperandForm::Store: return Store;
    case OperandForm::Frame: return Frame;
    case OperandForm::Enter: return Enter;
    case OperandForm::RegReg: return RegReg;
    case OperandForm::RegS: return RegS;
    case OperandForm::Branch: return Branch;
    case OperandForm::Message: return Message;
    case OperandForm::Motion: return Motion;
    case OperandForm::NewProcess: return NewProcess;
    case OperandForm::Child: return Child;
    case OperandForm::Text: return Text;
    case OperandForm::Note: return Note;
    case OperandForm::Words2: return Words2;
    case OperandForm::Words3: return Words3;
    case OperandForm::RegList: return RegList;
    case OperandForm::RegConst: return RegConst;
  }
  return None;
}

}  // namespace

int32_t Disassemble(std::span<const int32_t> code, int32_t address, std::string& out) {
  out.clear();
  // An empty text and code.size() are returned, as the header states.
  if (address < 0 || static_cast<size_t>(address) >= code.size()) return static_cast<int32_t>(code.size());
  int32_t word = code[static_cast<size_t>(address)];
  DecodedWord w = Decode(word);
  const InstructionInfo* info = FindByOpcode(w.Opcode());
  // With no row for the opcode, the operand layout and length are unknown. The raw word is shown
  // in hex and the walk advances by one word.
  if (info == nullptr) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "?  0x%08X", static_cast<uint32_t>(word));
    out = buffer;
    return address + 1;
  }
  out = info->mnemonic;
  Cursor cursor{code, address, w, out};
  // Each helper writes two spaces before every operand. The insertion below then adds 8 - length -
  // 2 more. For example, "SEND" gains 2, so its first operand starts after eight characters.
  int32_t next = HelperOf(info->form)(cursor);
  // Mnemonic padded to eight characters when operands follow, as the compiler writes it.
  if (out.size() > info->mnemonic.size()) out.insert(info->mnemonic.size(), 8 - info->mnemonic.size() - 2, ' ');
  return next;
}

}  // namespace zelk
