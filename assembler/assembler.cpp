// .zka text to program words.
//
// Pass 1 reads the lines in order, defines labels at the current address and encodes every
// instruction at once; an operand that names a label leaves a placeholder and a fixup.
// Pass 2 resolves the fixups once every label is known. Both passes are linear in the text.
#include "assembler/assembler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>

#include "common/instructions.h"
#include "common/quoted_text.h"
#include "common/word.h"

namespace zelk {

std::string AsmError::Format() const {
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": error: " + message;
}

namespace {

// The largest inline text: imm16 counts its words.
constexpr int64_t kMaxTextWords = 65535;
// Numbers are read with this cap, far beyond any field, so that long digit runs cannot overflow.
constexpr int64_t kNumberCap = int64_t{1} << 40;

enum class Kind : uint8_t { Absent, Register, Number, DataWord, Label, Text };

struct Operand {
  Kind kind = Kind::Absent;
  int64_t value = 0;      // register number, number or data word number
  std::string_view text;  // the operand as written; for Text the bytes between the quotes
  int column = 0;
};

// The values a field accepts and the name used in error messages.
struct Range {
  int64_t lo;
  int64_t hi;
  const char* name;
};

constexpr Range kImm16{-32768, 65535, "imm16"};
constexpr Range kDataWordRange{0, 65535, "a data word number"};
constexpr Range kImm8{-128, 127, "imm8"};
constexpr Range kEnterRange{0, 127, "an ENTER word count"};
constexpr Range kAddr24{0, kMaxAddress, "addr24"};
constexpr Range kWordRange{std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(),
                           "a 32-bit word"};
constexpr Range kByte{0, 255, "a byte"};

// Where a value goes in a word: (value & mask) << shift is or-ed into it.
struct Slot {
  Range range;
  uint32_t mask;
  int shift;
};

constexpr Slot kImm16Slot{kImm16, 0xffff, 0};
constexpr Slot kAddr24Slot{kAddr24, 0xffffff, 0};
constexpr Slot kWordSlot{kWordRange, 0xffffffff, 0};

// A label operand waiting for its address.
struct Fixup {
  size_t index;  // word to patch
  Slot slot;
  std::string_view label;
  int line;
  int column;
};

struct LabelInfo {
  int32_t address;
  int line;
};

// Accepted operand kinds of one operand position, as a bit set.
enum Accept : unsigned {
  kAcceptAbsent = 1u << static_cast<int>(Kind::Absent),
  kAcceptRegister = 1u << static_cast<int>(Kind::Register),
  kAcceptNumber = 1u << static_cast<int>(Kind::Number) | 1u << static_cast<int>(Kind::Label),
  kAcceptDataWord = 1u << static_cast<int>(Kind::DataWord),
  kAcceptText = 1u << static_cast<int>(Kind::Text),
};

struct OperandCount {
  int min;
  int max;
};

// How many operands each form takes when every operand is written.
OperandCount FullCount(OperandForm form) {
  switch (form) {
    case OperandForm::None: return {0, 0};
    case OperandForm::OptReg: return {0, 1};
    case OperandForm::Reg:
    case OperandForm::Value:
    case OperandForm::Imm:
    case OperandForm::Enter:
    case OperandForm::Branch:
    case OperandForm::Text: return {1, 1};
    case OperandForm::Calc:
    case OperandForm::LoadMem:
    case OperandForm::Store:
    case OperandForm::Frame:
    case OperandForm::RegReg:
    case OperandForm::RegS:
    case OperandForm::Message:
    case OperandForm::Motion:
    case OperandForm::NewProcess:
    case OperandForm::Words2: return {2, 2};
    case OperandForm::Note:
    case OperandForm::Words3: return {3, 3};
    case OperandForm::Child: return {4, 4};
    case OperandForm::RegList: return {1, 1 + static_cast<int>(kMaxTextWords)};
    case OperandForm::RegConst: return {1, 2};
  }
  return {0, 0};
}

// Library calls may leave out arguments from the end, so a callable instruction needs only
// its first operand. `not` writes its result register and both arguments: three registers.
OperandCount AllowedCount(const InstructionInfo& info) {
  OperandCount count = FullCount(info.form);
  if (info.Callable() && count.min > 1) count.min = 1;
  if (info.form == OperandForm::Calc && info.result && info.callKinds == "EE") count.max = 3;
  return count;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Reads "-?digits" into value (capped); false when the text is not a decimal number.
bool ParseDecimal(std::string_view text, int64_t& value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (v < kNumberCap) v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// The instruction rows sorted by mnemonic, for binary search.
constexpr auto kByMnemonic = [] {
  std::array<const InstructionInfo*, kInstructionCount> rows{};
  for (int i = 0; i < kInstructionCount; ++i) rows[static_cast<size_t>(i)] = &kInstructions[i];
  std::sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->mnemonic < b->mnemonic; });
  return rows;
}();

// The row of a mnemonic written in any case, or nullptr.
const InstructionInfo* LookUpMnemonic(std::string_view text) {
  if (text.size() > 8) return nullptr;
  std::string upper = Upper(text);
  auto it = std::lower_bound(kByMnemonic.begin(), kByMnemonic.end(), upper,
                             [](const InstructionInfo* row, const std::string& key) { return row->mnemonic < key; });
  return it != kByMnemonic.end() && (*it)->mnemonic == upper ? *it : nullptr;
}

struct RawToken {
  std::string_view text;  // for quoted text: including the quotes
  int column;
};

class Assembler {
 public:
  Assembler(std::string_view text, const std::string& fileName, const AsmOptions& options)
      : text_(text), options_(options) {
    result_.error.file = fileName;
  }

  AsmResult Run() {
    if (ReadLines() && ResolveFixups() && CheckNotEmpty()) {
      result_.ok = true;
      FillListing();
    } else {
      result_.words.clear();
      result_.listing.clear();
    }
    return std::move(result_);
  }

 private:
  bool Fail(int column, std::string message) { return FailAt(line_, column, std::move(message)); }

  bool FailAt(int line, int column, std::string message) {
    result_.error.line = line;
    result_.error.column = column;
    result_.error.message = std::move(message);
    return false;
  }

  // Pass 1: every line in order.
  bool ReadLines() {
    size_t pos = 0;
    while (pos < text_.size()) {
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      ++line_;
      std::string_view line = text_.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t start = result_.words.size();
      if (!ReadLine(line)) return false;
      if (options_.listing) listed_.push_back({line_, line, start, result_.words.size()});
      pos = end + 1;
    }
    return true;
  }

  bool ReadLine(std::string_view line) {
    if (line.empty() || line[0] == ';') return true;
    if (!Tokenize(line)) return false;
    if (tokens_.empty()) return true;
    const RawToken& first = tokens_[0];
    bool label = first.text.size() >= 2 && first.text.back() == ':' && first.text[0] != '"';
    if (!label && !IsSpace(line[0])) return Fail(1, "a label must end with ':' (instructions are indented)");
    if (!label) return ReadInstruction();
    if (tokens_.size() > 1) return Fail(tokens_[1].column, "unexpected text after label");
    return DefineLabel(first);
  }

  // Splits a line into tokens: runs of non-blank characters, or text in double quotes.
  // A ';' outside quotes starts a comment.
  bool Tokenize(std::string_view line) {
    tokens_.clear();
    size_t pos = 0;
    while (true) {
      while (pos < line.size() && IsSpace(line[pos])) ++pos;
      if (pos >= line.size() || line[pos] == ';') return true;
      size_t start = pos;
      if (line[pos] == '"') {
        size_t close = line.find('"', pos + 1);
        if (close == std::string_view::npos) return Fail(static_cast<int>(start) + 1, "unterminated text");
        pos = close + 1;
        if (pos < line.size() && !IsSpace(line[pos]) && line[pos] != ';')
          return Fail(static_cast<int>(pos) + 1, "unexpected character after text");
      } else {
        while (pos < line.size() && !IsSpace(line[pos]) && line[pos] != ';') ++pos;
      }
      tokens_.push_back({line.substr(start, pos - start), static_cast<int>(start) + 1});
    }
  }

  bool DefineLabel(const RawToken& token) {
    auto [it, inserted] = labels_.try_emplace(token.text, LabelInfo{Address(), line_});
    if (!inserted)
      return Fail(token.column, "duplicate label '" + QuoteFileText(token.text) + "' (first defined on line " +
                                    std::to_string(it->second.line) + ")");
    return true;
  }

  int32_t Address() const { return static_cast<int32_t>(result_.words.size()); }

  bool ReadInstruction() {
    const RawToken& head = tokens_[0];
    const InstructionInfo* found = LookUpMnemonic(head.text);
    if (found == nullptr) return Fail(head.column, "unknown mnemonic '" + QuoteFileText(head.text) + "'");
    const InstructionInfo& info = *found;
    if (!ReadOperands(info, head.column)) return false;
    if (!Encode(info)) return false;
    if (result_.words.size() > static_cast<size_t>(kMaxProgramWords))
      return Fail(head.column, "the program exceeds " + std::to_string(kMaxProgramWords) + " words");
    return true;
  }

  bool ReadOperands(const InstructionInfo& info, int mnemonicColumn) {
    OperandCount count = AllowedCount(info);
    int given = static_cast<int>(tokens_.size()) - 1;
    std::string name(info.mnemonic);
    if (given > count.max)
      return Fail(tokens_[count.max + 1].column,
                  "too many operands for " + name + " (at most " + std::to_string(count.max) + ")");
    if (given < count.min)
      return Fail(mnemonicColumn, "too few operands for " + name + " (at least " + std::to_string(count.min) + ")");
    // Padded with absent operands up to the form's fixed positions (a list form has one).
    int fixed = FullCount(info.form).max > 4 ? 1 : FullCount(info.form).max;
    ops_.assign(static_cast<size_t>(fixed > given ? fixed : given), Operand{});
    for (int i = 0; i < given; ++i)
      if (!Classify(tokens_[i + 1], ops_[i])) return false;
    return true;
  }

  bool Classify(const RawToken& token, Operand& op) {
    std::string_view t = token.text;
    op.text = t;
    op.column = token.column;
    if (t[0] == '"') {
      op.kind = Kind::Text;
      op.text = t.substr(1, t.size() - 2);
      return true;
    }
    if (t.size() == 2) {
      int reg = RegisterNumber(Upper(t));
      if (reg > 0) {
        op.kind = Kind::Register;
        op.value = reg;
        return true;
      }
    }
    if (t.size() >= 2 && t.back() == ':') {
      op.kind = Kind::Label;
      return true;
    }
    if (t.back() == '#' && ParseDecimal(t.substr(0, t.size() - 1), op.value)) {
      op.kind = Kind::DataWord;
      return true;
    }
    if (ParseDecimal(t, op.value)) {
      op.kind = Kind::Number;
      return true;
    }
    bool word = std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_';
    return Fail(token.column, "unknown operand '" + QuoteFileText(t) + "'" + (word ? " (a label ends with ':')" : ""));
  }

  // Checks an operand's kind against the accepted set.
  bool Expect(const Operand& op, unsigned accept, const char* what) {
    if (accept & (1u << static_cast<int>(op.kind))) return true;
    int column = op.column ? op.column : tokens_[0].column;
    if (op.kind == Kind::Register) return Fail(column, std::string("a register where ") + what + " is needed");
    if ((op.kind == Kind::Number || op.kind == Kind::Label) && !(accept & kAcceptNumber))
      return Fail(column, std::string(op.kind == Kind::Label ? "a label" : "a number") + " where " + what +
                              " is needed");
    if (op.kind == Kind::Absent) return Fail(column, std::string("missing operand: ") + what);
    return Fail(column, std::string("expected ") + what);
  }

  bool InRange(const Operand& op, Range range) {
    if (op.value >= range.lo && op.value <= range.hi) return true;
    return Fail(op.column, "value " + std::string(op.text) + " does not fit " + range.name + " (" +
                               std::to_string(range.lo) + ".." + std::to_string(range.hi) + ")");
  }

  size_t Emit(int32_t word) {
    result_.words.push_back(word);
    return result_.words.size() - 1;
  }

  void Put(size_t index, Slot slot, int64_t value) {
    uint32_t bits = (static_cast<uint32_t>(value) & slot.mask) << slot.shift;
    result_.words[index] = static_cast<int32_t>(static_cast<uint32_t>(result_.words[index]) | bits);
  }

  // Puts a number or a label's address (later) into a slot; an absent operand stays 0.
  bool PutValue(const Operand& op, size_t index, Slot slot) {
    if (op.kind == Kind::Label) {
      fixups_.push_back({index, slot, op.text, line_, op.column});
      return true;
    }
    if (op.kind == Kind::Absent) return true;
    if (!InRange(op, slot.range)) return false;
    Put(index, slot, op.value);
    return true;
  }

  // Emits an extra word holding a number, a label's address or 0 when absent.
  bool EmitValue(const Operand& op) {
    if (!Expect(op, kAcceptNumber | kAcceptAbsent, "a number")) return false;
    return PutValue(op, Emit(0), kWordSlot);
  }

  bool RegisterOf(const Operand& op, uint8_t& reg) {
    if (!Expect(op, kAcceptRegister | kAcceptAbsent, "a register")) return false;
    reg = static_cast<uint8_t>(op.value);
    return true;
  }

  bool RequireRegister(const Operand& op, uint8_t& reg) {
    if (!Expect(op, kAcceptRegister, "a register")) return false;
    reg = static_cast<uint8_t>(op.value);
    return true;
  }

  bool Encode(const InstructionInfo& info) {
    uint8_t op = info.opcode;
    switch (info.form) {
      case OperandForm::None: Emit(zelk::Encode(op, 0, 0, 0)); return true;
      case OperandForm::Reg: return EncodeReg(op);
      case OperandForm::OptReg: return EncodeOptReg(op);
      case OperandForm::Value: return EncodeValue(op);
      case OperandForm::Imm: return EncodeImm(op);
      case OperandForm::Calc: return EncodeCalc(info);
      case OperandForm::LoadMem: return EncodeLoadMem(op);
      case OperandForm::Store: return EncodeStore(op);
      case OperandForm::Frame: return EncodeFrame(op);
      case OperandForm::Enter: return EncodeEnter(op);
      case OperandForm::RegReg: return EncodeRegReg(op);
      case OperandForm::RegS: return EncodeRegS(op);
      case OperandForm::Branch: return EncodeBranch(op, 0);
      case OperandForm::Message: return EncodeMessage(op);
      case OperandForm::Motion: return EncodeMotion(op);
      case OperandForm::NewProcess: return EncodeBranch(op, 1);
      case OperandForm::Child: return EncodeBranch(op, 3);
      case OperandForm::Text: return EncodeText(op);
      case OperandForm::Note: return EncodeNote(op);
      case OperandForm::Words2: return EncodeWords(op, 2);
      case OperandForm::Words3: return EncodeWords(op, 3);
      case OperandForm::RegList: return EncodeRegList(op);
      case OperandForm::RegConst: return EncodeRegConst(op);
    }
    return Fail(tokens_[0].column, "internal error: operand form without an encoder");
  }

  // Reg: Ra.
  bool EncodeReg(uint8_t op) {
    uint8_t ra = 0;
    if (!RequireRegister(ops_[0], ra)) return false;
    Emit(zelk::Encode(op, 0, ra, 0));
    return true;
  }

  // OptReg: Ra, or 0 when absent.
  bool EncodeOptReg(uint8_t op) {
    uint8_t ra = 0;
    if (!RegisterOf(ops_[0], ra)) return false;
    Emit(zelk::Encode(op, 0, ra, 0));
    return true;
  }

  // V, V16, T: a register goes to Ra, a number to imm16.
  bool EncodeValue(uint8_t op) {
    const Operand& v = ops_[0];
    if (!Expect(v, kAcceptRegister | kAcceptNumber, "a register or a number")) return false;
    if (v.kind == Kind::Register) {
      Emit(zelk::Encode(op, 0, static_cast<uint8_t>(v.value), 0));
      return true;
    }
    return PutValue(v, Emit(zelk::Encode(op, 0, 0, 0)), kImm16Slot);
  }

  bool EncodeImm(uint8_t op) {
    if (!Expect(ops_[0], kAcceptNumber, "a number")) return false;
    return PutValue(ops_[0], Emit(zelk::Encode(op, 0, 0, 0)), kImm16Slot);
  }

  // Ra, B: register -> Rb; n# -> Rb = 15, imm16 = n; number (or nothing) -> extra word.
  bool EncodeCalc(const InstructionInfo& info) {
    uint8_t ra = 0;
    if (!RequireRegister(ops_[0], ra)) return false;
    const Operand* b = &ops_[1];
    if (ops_.size() > 2 && ops_[2].kind != Kind::Absent) {
      // not(a, b) is written "NOT d s s": both arguments were evaluated into the same register.
      if (!Expect(ops_[1], kAcceptRegister, "a register") || !Expect(ops_[2], kAcceptRegister, "a register"))
        return false;
      if (ops_[2].value != ops_[1].value)
        return Fail(ops_[2].column, "the last two operands of " + std::string(info.mnemonic) +
                                        " must name the same register");
      b = &ops_[2];
    }
    if (!Expect(*b, kAcceptRegister | kAcceptNumber | kAcceptDataWord | kAcceptAbsent,
                "a register, a number or a data word n#"))
      return false;
    uint8_t op = info.opcode;
    if (b->kind == Kind::Register) {
      Emit(zelk::Encode(op, static_cast<uint8_t>(b->value), ra, 0));
      return true;
    }
    if (b->kind == Kind::DataWord) {
      if (!InRange(*b, kDataWordRange)) return false;
      Emit(zelk::Encode(op, kRegData, ra, static_cast<uint16_t>(b->value)));
      return true;
    }
    Emit(zelk::Encode(op, 0, ra, 0));
    return PutValue(*b, Emit(0), kWordSlot);
  }

  bool DataWordOf(const Operand& op, Range range, int64_t& value) {
    if (!Expect(op, kAcceptDataWord, "a data word n#") || !InRange(op, range)) return false;
    value = op.value;
    return true;
  }

  // LOADM n# value: imm16 = n, extra word = value.
  bool EncodeLoadMem(uint8_t op) {
    int64_t n = 0;
    if (!DataWordOf(ops_[0], kDataWordRange, n)) return false;
    Emit(zelk::Encode(op, 0, 0, static_cast<uint16_t>(n)));
    return EmitValue(ops_[1]);
  }

  // STORE Ra n#: Rb = 15, imm16 = n.
  bool EncodeStore(uint8_t op) {
    uint8_t ra = 0;
    int64_t n = 0;
    if (!RequireRegister(ops_[0], ra) || !DataWordOf(ops_[1], kDataWordRange, n)) return false;
    Emit(zelk::Encode(op, kRegData, ra, static_cast<uint16_t>(n)));
    return true;
  }

  // LOADBP, STORBP Ra k#: imm8 = k in bits 7-0.
  bool EncodeFrame(uint8_t op) {
    uint8_t ra = 0;
    int64_t k = 0;
    if (!RequireRegister(ops_[0], ra) || !DataWordOf(ops_[1], kImm8, k)) return false;
    Emit(zelk::Encode(op, 0, ra, static_cast<uint16_t>(k & 0xff)));
    return true;
  }

  // ENTER n: imm8 = n, 0..127 (a negative count is always a run-time error).
  bool EncodeEnter(uint8_t op) {
    if (!Expect(ops_[0], kAcceptNumber, "a number")) return false;
    return PutValue(ops_[0], Emit(zelk::Encode(op, 0, 0, 0)), Slot{kEnterRange, 0xff, 0});
  }

  bool EncodeRegReg(uint8_t op) {
    uint8_t ra = 0;
    uint8_t rb = 0;
    if (!RequireRegister(ops_[0], ra) || !RegisterOf(ops_[1], rb)) return false;
    Emit(zelk::Encode(op, rb, ra, 0));
    return true;
  }

  // Ra, S: register -> Rb, number -> imm16.
  bool EncodeRegS(uint8_t op) {
    uint8_t ra = 0;
    if (!RequireRegister(ops_[0], ra)) return false;
    const Operand& s = ops_[1];
    if (!Expect(s, kAcceptRegister | kAcceptNumber | kAcceptAbsent, "a register or a number")) return false;
    if (s.kind == Kind::Register) {
      Emit(zelk::Encode(op, static_cast<uint8_t>(s.value), ra, 0));
      return true;
    }
    return PutValue(s, Emit(zelk::Encode(op, 0, ra, 0)), kImm16Slot);
  }

  // Branches and CALL: addr24. GENPRC, CHILD: addr24 then 1 or 3 extra words.
  bool EncodeBranch(uint8_t op, int extraWords) {
    if (!Expect(ops_[0], kAcceptNumber, "a label or an address")) return false;
    if (!PutValue(ops_[0], Emit(EncodeAddress(op, 0)), kAddr24Slot)) return false;
    for (int i = 1; i <= extraWords; ++i)
      if (!EmitValue(ops_[i])) return false;
    return true;
  }

  // SEND, SENDTO V M: V register -> Ra or number -> imm16; M register -> Rb or number -> extra word.
  bool EncodeMessage(uint8_t op) {
    const Operand& v = ops_[0];
    const Operand& m = ops_[1];
    if (!Expect(v, kAcceptRegister | kAcceptNumber, "a register or a number")) return false;
    if (!Expect(m, kAcceptRegister | kAcceptNumber | kAcceptAbsent, "a register or a number")) return false;
    uint8_t ra = v.kind == Kind::Register ? static_cast<uint8_t>(v.value) : 0;
    uint8_t rb = m.kind == Kind::Register ? static_cast<uint8_t>(m.value) : 0;
    size_t at = Emit(zelk::Encode(op, rb, ra, 0));
    if (v.kind != Kind::Register && !PutValue(v, at, kImm16Slot)) return false;
    if (m.kind != Kind::Register) return PutValue(m, Emit(0), kWordSlot);
    return true;
  }

  // Motion group: duration, amount. Two registers -> Ra, Rb; two numbers -> imm16, extra word.
  bool EncodeMotion(uint8_t op) {
    const Operand& t = ops_[0];
    if (!Expect(t, kAcceptRegister | kAcceptNumber, "a register or a number")) return false;
    if (t.kind == Kind::Register) {
      uint8_t rb = 0;
      if (!RegisterOf(ops_[1], rb)) return false;
      Emit(zelk::Encode(op, rb, static_cast<uint8_t>(t.value), 0));
      return true;
    }
    if (!PutValue(t, Emit(zelk::Encode(op, 0, 0, 0)), kImm16Slot)) return false;
    return EmitValue(ops_[1]);
  }

  // "text": packed inline, imm16 = the number of words.
  bool EncodeText(uint8_t op) {
    const Operand& text = ops_[0];
    if (!Expect(text, kAcceptText, "a text in double quotes")) return false;
    int64_t count = static_cast<int64_t>(text.text.size()) / 4 + 1;
    if (count > kMaxTextWords)
      return Fail(text.column, "a text of " + std::to_string(text.text.size()) + " bytes needs more than " +
                                   std::to_string(kMaxTextWords) + " words");
    Emit(zelk::Encode(op, 0, 0, static_cast<uint16_t>(count)));
    for (int32_t word : PackText(text.text)) Emit(word);
    return true;
  }

  // NOTE channel note velocity / MIDI status data1 data2: imm16, extra word = b + 256 * c.
  bool EncodeNote(uint8_t op) {
    for (const Operand& o : ops_)
      if (!Expect(o, kAcceptNumber | kAcceptAbsent, "a number")) return false;
    if (!PutValue(ops_[0], Emit(zelk::Encode(op, 0, 0, 0)), kImm16Slot)) return false;
    size_t extra = Emit(0);
    return PutValue(ops_[1], extra, Slot{kByte, 0xff, 0}) && PutValue(ops_[2], extra, Slot{kByte, 0xff, 8});
  }

  bool EncodeWords(uint8_t op, int count) {
    Emit(zelk::Encode(op, 0, 0, 0));
    for (int i = 0; i < count; ++i)
      if (!EmitValue(ops_[i])) return false;
    return true;
  }

  // DEFPLN, DATA Ra v1 .. vn: imm16 = n, n extra words.
  bool EncodeRegList(uint8_t op) {
    uint8_t ra = 0;
    if (!RequireRegister(ops_[0], ra)) return false;
    size_t n = ops_.size() - 1;
    Emit(zelk::Encode(op, 0, ra, static_cast<uint16_t>(n)));
    for (size_t i = 1; i <= n; ++i)
      if (!EmitValue(ops_[i])) return false;
    return true;
  }

  // OUTSTM, GRSTM Ra [k]: k -> imm16.
  bool EncodeRegConst(uint8_t op) {
    uint8_t ra = 0;
    if (!RequireRegister(ops_[0], ra)) return false;
    if (!Expect(ops_[1], kAcceptNumber | kAcceptAbsent, "a number")) return false;
    return PutValue(ops_[1], Emit(zelk::Encode(op, 0, ra, 0)), kImm16Slot);
  }

  // Pass 2: labels to addresses.
  bool ResolveFixups() {
    for (const Fixup& f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) return FailAt(f.line, f.column, "undefined label '" + QuoteFileText(f.label) + "'");
      int64_t address = it->second.address;
      if (address < f.slot.range.lo || address > f.slot.range.hi)
        return FailAt(f.line, f.column, "address " + std::to_string(address) + " of label '" + QuoteFileText(f.label) +
                                            "' does not fit " + f.slot.range.name);
      Put(f.index, f.slot, address);
    }
    return true;
  }

  bool CheckNotEmpty() {
    if (!result_.words.empty()) return true;
    return FailAt(line_ > 0 ? line_ : 1, 1, "the program has no instructions");
  }

  void FillListing() {
    for (const Listed& l : listed_) {
      AsmListingLine row;
      row.address = static_cast<int32_t>(l.start);
      row.words.assign(result_.words.begin() + static_cast<std::ptrdiff_t>(l.start),
                       result_.words.begin() + static_cast<std::ptrdiff_t>(l.end));
      row.line = l.line;
      row.source = std::string(l.source);
      result_.listing.push_back(std::move(row));
    }
  }

  struct Listed {
    int line;
    std::string_view source;
    size_t start;
    size_t end;
  };

  std::string_view text_;
  AsmOptions options_;
  AsmResult result_;
  std::unordered_map<std::string_view, LabelInfo> labels_;
  std::vector<Fixup> fixups_;
  std::vector<RawToken> tokens_;  // of the current line
  std::vector<Operand> ops_;      // of the current instruction, padded with absent operands
  std::vector<Listed> listed_;
  int line_ = 0;
};

}  // namespace

AsmResult Assemble(std::string_view text, const std::string& fileName, const AsmOptions& options) {
  return Assembler(text, fileName, options).Run();
}

std::string FormatZkx(std::span<const int32_t> words) {
  std::string out;
  out.reserve(words.size() * 9);
  char buffer[16];
  for (int32_t word : words) {
    std::snprintf(buffer, sizeof buffer, "%08X\n", static_cast<uint32_t>(word));
    out += buffer;
  }
  return out;
}

}  // namespace zelk
