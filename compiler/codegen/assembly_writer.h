// The .zka writer: the one place that spells assembly lines (mnemonic columns, operand
// spacing, comments) and keeps the source map that goes with them. Lines are collected in
// memory and written to the output stream in large pieces (and whenever the compilation ends,
// also after an error), so the file always holds every line produced so far when zlc stops.
//
// The file's lines: comment lines (from the first column), empty lines, label lines (the
// label with its colon from the first column) and instruction lines (eight spaces, then the
// instruction as its Spelling says). docs/assembly.md describes the format for readers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/source_map.h"
#include "compiler/codegen/instruction.h"

namespace zelk {

enum class OutputMode { kMemory, kStream, kDiscard };

class AssemblyWriter {
 public:
  // Memory keeps the whole text; Stream writes it to `stream` (not owned); Discard drops it.
  explicit AssemblyWriter(OutputMode mode, std::FILE* stream = nullptr);
  ~AssemblyWriter() { Flush(); }
  AssemblyWriter(const AssemblyWriter&) = delete;
  AssemblyWriter& operator=(const AssemblyWriter&) = delete;

  // A source place for the lines that follow; a repeat of the last place added gives its id.
  PlaceId AddPlace(const SourcePlace& place);

  void Write(const Instruction& instruction);
  void WriteLabel(std::string_view label, PlaceId place);
  void WriteComment(std::string_view text, PlaceId place);  // text from the first column, ";" included
  void WriteBlankLine(PlaceId place);
  // An asm statement's line: eight spaces, the text as written, " ; asm".
  void WriteAsm(std::string_view text, PlaceId place);

  // Writes the collected lines to the stream (Stream mode); Memory mode keeps them.
  void Flush();
  std::string_view Text() const { return std::string_view(text_.data(), length_); }
  std::string TakeText();
  // Memory mode: room for about `bytes` of text, so a large output grows without copies.
  void Reserve(size_t bytes);
  // The .zka line numbers (from 1) of the lines written so far and their places.
  SourceMap LineMap() const;

 private:
  // Room for `bytes` more characters after the text; Commit(end) takes what was put there up
  // to `end` into the text.
  char* Room(size_t bytes) {
    if (text_.size() - length_ < bytes) Grow(bytes);
    return text_.data() + length_;
  }
  void Grow(size_t bytes);
  void Commit(const char* end) { length_ = static_cast<size_t>(end - text_.data()); }
  void WriteText(std::string_view text, PlaceId place);  // one line from the first column
  void CountLine(PlaceId place);

  OutputMode mode_;
  std::FILE* stream_;
  // The lines written are its first length_ characters; the rest is room for the next ones,
  // so a line is spelled in place.
  std::string text_;
  size_t length_ = 0;
  std::vector<SourcePlace> places_;
  int linesWritten_ = 0;
  std::vector<std::pair<int, PlaceId>> linePlaces_;  // first .zka line of a run of lines, its place
};

}  // namespace zelk
