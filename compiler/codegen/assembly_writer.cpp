#include "compiler/codegen/assembly_writer.h"

#include <array>
#include <charconv>
#include <cstring>

#include "common/check.h"

namespace zelk {
namespace {

constexpr std::string_view kIndent = "        ";
constexpr size_t kMnemonicColumns = 8;    // a padded mnemonic and the spaces after it
constexpr size_t kStreamChunk = 1 << 20;  // bytes collected before a write to the stream
constexpr size_t kRoomStep = 1 << 16;     // room made at a time after the text

// Every mnemonic padded to eight columns, by operation code, with its own length (0: not an
// instruction).
struct PaddedMnemonic {
  char columns[kMnemonicColumns];
  uint8_t length;
};

constexpr std::array<PaddedMnemonic, 256> kPaddedMnemonics = [] {
  std::array<PaddedMnemonic, 256> table{};
  for (const InstructionInfo& row : kInstructions) {
    PaddedMnemonic& entry = table[row.opcode];
    for (size_t i = 0; i < kMnemonicColumns; ++i) entry.columns[i] = i < row.mnemonic.size() ? row.mnemonic[i] : ' ';
    entry.length = static_cast<uint8_t>(row.mnemonic.size());
  }
  return table;
}();

constexpr bool MnemonicsFitTheirColumns() {
  for (const InstructionInfo& row : kInstructions) {
    if (row.mnemonic.size() >= kMnemonicColumns) return false;  // a padded mnemonic keeps a space
  }
  return true;
}
static_assert(MnemonicsFitTheirColumns(), "every mnemonic is shorter than its eight columns");

}  // namespace

AssemblyWriter::AssemblyWriter(OutputMode mode, std::FILE* stream) : mode_(mode), stream_(stream) {}

void AssemblyWriter::Grow(size_t bytes) { text_.resize(length_ + bytes + kRoomStep); }

std::string AssemblyWriter::TakeText() {
  text_.resize(length_);
  length_ = 0;
  return std::move(text_);
}

PlaceId AssemblyWriter::AddPlace(const SourcePlace& place) {
  if (places_.empty() || !(places_.back() == place)) places_.push_back(place);
  return static_cast<PlaceId>(places_.size()) - 1;
}

namespace {

// The longest spelling of an operand besides its text: a number of 11 characters, "#", and
// the spaces or quotes around it.
constexpr size_t kOperandColumns = 16;

// Register names by number (RegisterName), copied two characters at a time: all have two but
// those of 0 and 15, which are empty.
struct RegisterSpelling {
  char text[2];
  uint8_t length;
};
const std::array<RegisterSpelling, 16> kRegisterSpellings = [] {
  std::array<RegisterSpelling, 16> spellings{};
  for (int r = 0; r < 16; ++r) {
    const std::string_view name = RegisterName(r);
    RegisterSpelling& spelling = spellings[static_cast<size_t>(r)];
    spelling.length = static_cast<uint8_t>(name.size());
    for (size_t i = 0; i < name.size() && i < 2; ++i) spelling.text[i] = name[i];
  }
  return spellings;
}();

char* Put(char* out, std::string_view text) {
  if (text.empty()) return out;  // an empty view may have no data to copy from
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutNumber(char* out, int32_t value) {
  if (value >= 0 && value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  return std::to_chars(out, out + 11, value).ptr;
}

}  // namespace

// The line is spelled in room made for its longest possible form.
void AssemblyWriter::Write(const Instruction& instruction) {
  const PaddedMnemonic& mnemonic = kPaddedMnemonics[static_cast<uint8_t>(instruction.op)];
  ZELK_CHECK(mnemonic.length != 0, "an instruction record whose operation is not in the table");
  const size_t count = instruction.operands.Count();
  const size_t longest = kIndent.size() + kMnemonicColumns + 2 + count * kOperandColumns + instruction.operands.TextLength() +
                         3 + instruction.comment.size() + 1;
  char* out = Room(longest);
  std::memcpy(out, kIndent.data(), kIndent.size());
  out += kIndent.size();
  std::memcpy(out, mnemonic.columns, kMnemonicColumns);  // the spaces after a bare one are overwritten
  const bool call = instruction.spelling == Spelling::kCall;
  if (call || instruction.spelling == Spelling::kBare) {
    ZELK_CHECK(call || count == 0, "a bare instruction with operands");
    out += mnemonic.length;
    if (call) {
      *out++ = ' ';
      *out++ = ' ';
    }
  } else {
    out += kMnemonicColumns;
  }
  // Padded and narrow operands stand two spaces or one apart; in a call each register or
  // number stands between single spaces and a label is followed by one.
  for (size_t i = 0; i < count; ++i) {
    const Operand& operand = instruction.operands.At(i);
    const bool spaced = call && (operand.kind == OperandKind::kRegister || operand.kind == OperandKind::kNumber);
    if (!call && i > 0) {
      *out++ = ' ';
      if (instruction.spelling == Spelling::kPadded) *out++ = ' ';
    }
    if (spaced) *out++ = ' ';
    switch (operand.kind) {
      case OperandKind::kRegister: {
        const RegisterSpelling& name = kRegisterSpellings[static_cast<size_t>(operand.value) & 15];
        std::memcpy(out, name.text, 2);
        out += name.length;
        break;
      }
      case OperandKind::kNumber: out = PutNumber(out, operand.value); break;
      case OperandKind::kDataWord:
        out = PutNumber(out, operand.value);
        *out++ = '#';
        break;
      case OperandKind::kLabel: out = Put(out, instruction.operands.TextOf(operand)); break;
      case OperandKind::kText:
        *out++ = '"';
        out = Put(out, instruction.operands.TextOf(operand));
        *out++ = '"';
        break;
    }
    if (spaced || (call && operand.kind == OperandKind::kLabel)) *out++ = ' ';
  }
  if (!instruction.comment.empty()) {
    out = Put(out, " ; ");
    out = Put(out, instruction.comment);
  }
  *out++ = '\n';
  Commit(out);
  CountLine(instruction.place);
}

void AssemblyWriter::WriteText(std::string_view text, PlaceId place) {
  char* out = Put(Room(text.size() + 1), text);
  *out++ = '\n';
  Commit(out);
  CountLine(place);
}

void AssemblyWriter::WriteLabel(std::string_view label, PlaceId place) { WriteText(label, place); }
void AssemblyWriter::WriteComment(std::string_view text, PlaceId place) { WriteText(text, place); }
void AssemblyWriter::WriteBlankLine(PlaceId place) { WriteText({}, place); }

void AssemblyWriter::WriteAsm(std::string_view text, PlaceId place) {
  constexpr std::string_view kAsmComment = " ; asm";
  char* out = Put(Room(kIndent.size() + text.size() + kAsmComment.size() + 1), kIndent);
  out = Put(out, text);
  out = Put(out, kAsmComment);
  *out++ = '\n';
  Commit(out);
  CountLine(place);
}

void AssemblyWriter::CountLine(PlaceId place) {
  ++linesWritten_;
  if (linePlaces_.empty() || linePlaces_.back().second != place) linePlaces_.emplace_back(linesWritten_, place);
  if (mode_ != OutputMode::kMemory && length_ >= kStreamChunk) Flush();
}

void AssemblyWriter::Flush() {
  if (mode_ == OutputMode::kStream && stream_ != nullptr && length_ > 0) {
    std::fwrite(text_.data(), 1, length_, stream_);
    std::fflush(stream_);
  }
  if (mode_ != OutputMode::kMemory) length_ = 0;
}

void AssemblyWriter::Reserve(size_t bytes) {
  if (mode_ == OutputMode::kMemory) text_.reserve(bytes);
}

SourceMap AssemblyWriter::LineMap() const {
  SourceMap map(SourceMap::Keys::ZkaLines);
  for (const auto& [line, place] : linePlaces_) {
    map.Add(line, place >= 0 ? places_[static_cast<size_t>(place)] : SourcePlace{});
  }
  return map;
}

}  // namespace zelk
