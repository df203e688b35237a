#include "compiler/codegen/assembly_writer.h"

#include <charconv>

#include "common/check.h"

namespace zelk {
namespace {

constexpr std::string_view kIndent = "        ";
constexpr size_t kMnemonicColumns = 8;    // a padded mnemonic and the spaces after it
constexpr size_t kStreamChunk = 1 << 20;  // bytes collected before a write to the stream
constexpr size_t kInitialReserve = 1 << 16;

std::string_view MnemonicOf(Op op) {
  const InstructionInfo* row = FindByOpcode(static_cast<uint8_t>(op));
  ZELK_CHECK(row != nullptr, "an instruction record whose operation is not in the table");
  return row->mnemonic;
}

}  // namespace

AssemblyWriter::AssemblyWriter(OutputMode mode, std::FILE* stream) : mode_(mode), stream_(stream) {
  text_.reserve(kInitialReserve);
}

PlaceId AssemblyWriter::AddPlace(const SourcePlace& place) {
  if (places_.empty() || !(places_.back() == place)) places_.push_back(place);
  return static_cast<PlaceId>(places_.size()) - 1;
}

void AssemblyWriter::AppendNumber(int32_t value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text_.append(buffer, result.ptr);
}

void AssemblyWriter::AppendOperand(const Operand& operand) {
  switch (operand.kind) {
    case OperandKind::Register: text_.append(RegisterName(operand.value)); return;
    case OperandKind::Number: AppendNumber(operand.value); return;
    case OperandKind::DataWord:
      AppendNumber(operand.value);
      text_.push_back('#');
      return;
    case OperandKind::Label: text_.append(operand.text); return;
    case OperandKind::Text:
      text_.push_back('"');
      text_.append(operand.text);
      text_.push_back('"');
      return;
  }
}

void AssemblyWriter::Write(const Instruction& instruction) {
  const std::string_view mnemonic = MnemonicOf(instruction.op);
  const OperandList& operands = instruction.operands;
  text_.append(kIndent);
  text_.append(mnemonic);
  switch (instruction.spelling) {
    case Spelling::Padded:
    case Spelling::Narrow: {
      text_.append(kMnemonicColumns - mnemonic.size(), ' ');
      const std::string_view separator = instruction.spelling == Spelling::Padded ? "  " : " ";
      for (size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) text_.append(separator);
        AppendOperand(operands[i]);
      }
      break;
    }
    case Spelling::Bare:
      ZELK_CHECK(operands.empty(), "a bare instruction with operands");
      break;
    case Spelling::Call:
      // Each register or number stands between single spaces, a label is followed by one.
      text_.append("  ");
      for (size_t i = 0; i < operands.size(); ++i) {
        const Operand& operand = operands[i];
        const bool spaced = operand.kind == OperandKind::Register || operand.kind == OperandKind::Number;
        if (spaced) text_.push_back(' ');
        AppendOperand(operand);
        if (spaced || operand.kind == OperandKind::Label) text_.push_back(' ');
      }
      break;
  }
  if (!instruction.comment.empty()) {
    text_.append(" ; ");
    text_.append(instruction.comment);
  }
  EndLine(instruction.place);
}

void AssemblyWriter::WriteLabel(std::string_view label, PlaceId place) {
  text_.append(label);
  EndLine(place);
}

void AssemblyWriter::WriteComment(std::string_view text, PlaceId place) {
  text_.append(text);
  EndLine(place);
}

void AssemblyWriter::WriteBlankLine(PlaceId place) { EndLine(place); }

void AssemblyWriter::WriteAsm(std::string_view text, PlaceId place) {
  text_.append(kIndent);
  text_.append(text);
  text_.append(" ; asm");
  EndLine(place);
}

void AssemblyWriter::EndLine(PlaceId place) {
  ++linesWritten_;
  if (linePlaces_.empty() || linePlaces_.back().second != place) linePlaces_.emplace_back(linesWritten_, place);
  text_.push_back('\n');
  if (mode_ != OutputMode::Memory && text_.size() >= kStreamChunk) Flush();
}

void AssemblyWriter::Flush() {
  if (mode_ == OutputMode::Stream && stream_ != nullptr && !text_.empty()) {
    std::fwrite(text_.data(), 1, text_.size(), stream_);
    std::fflush(stream_);
  }
  if (mode_ != OutputMode::Memory) text_.clear();
}

void AssemblyWriter::Reserve(size_t bytes) {
  if (mode_ == OutputMode::Memory) text_.reserve(bytes);
}

SourceMap AssemblyWriter::LineMap() const {
  SourceMap map(SourceMap::Keys::ZkaLines);
  for (const auto& [line, place] : linePlaces_) {
    map.Add(line, place >= 0 ? places_[static_cast<size_t>(place)] : SourcePlace{});
  }
  return map;
}

}  // namespace zelk
