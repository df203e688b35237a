// cCode: the program as a flat array of words, loaded from a .zkx text file
// (one hexadecimal word per line).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/zeroed_buffer.h"
#include "runtime/vm/decoded_code.h"

namespace zelk {

enum class LoadStatus { Ok, NotFound, Empty, TooLarge, BadNumber };

struct LoadResult {
  LoadStatus status = LoadStatus::NotFound;
  std::string offendingText;  // the line text for BadNumber
  int line = 0;               // 1-based line number for BadNumber
  bool ok() const { return status == LoadStatus::Ok; }
};

// A one-line description of a failed load for the host's message ("" when ok).
std::string DescribeLoadResult(const LoadResult& result);

// The value of one .zkx line (control bytes already removed): leading blanks, an optional
// "0x", then one or more hexadecimal digits whose value fits in 32 bits. False otherwise.
bool ParseHexWord(std::string_view line, int32_t& value);

class cCode {
 public:
  static constexpr int32_t kDefaultCapacity = 1 << 20;  // so a program holds at most 1,048,575 words

  explicit cCode(int32_t capacity = kDefaultCapacity);

  // Reads a .zkx file; count is 0 on any failure.
  LoadResult LoadFromFile(const std::string& path);
  // Reads .zkx text held in memory with the same rules.
  LoadResult LoadFromText(std::string_view text);
  // Takes words produced in-process (the assembler library); fails when empty or too large.
  LoadResult LoadWords(const std::vector<int32_t>& words);

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  // The word at index; 0 for any index outside 0 .. count-1 (extra words and inline text
  // that would lie past the program read as 0 instead of outside the image).
  int32_t Word(int64_t index) const {
    return index >= 0 && index < count_ ? words_[static_cast<size_t>(index)] : 0;
  }
  // Zero words kept after the last word of the block, so the interpreter's straight-line
  // fetch and operand reads may run up to two words past the program without a check.
  static constexpr int32_t kGuardWords = 2;

  // The whole block (capacity + kGuardWords words). Words from count up to its end are
  // always 0.
  const int32_t* Data() const { return words_.data(); }
  bool InProgram(int64_t index) const { return index >= 0 && index < count_; }
  // The decoded form of the loaded words (count + kGuardWords slots), made on first use after
  // each load; the words never change while a program runs.
  const cSlot* Slots() const {
    if (!decoded_) Decode();
    return slots_.get();
  }
  // The same slots with each one's handler address set from labels (the interpreter's table of
  // handler addresses, indexed by Handler), also made on first use after each load.
  const cSlot* ThreadedSlots(const void* const* labels) const {
    if (!threaded_) Thread(labels);
    return slots_.get();
  }

 private:
  void Decode() const;
  void Thread(const void* const* labels) const;
  LoadResult Finish(LoadResult result);  // sets count_ (0 on failure) and clears the tail
  bool Append(std::string_view line, int lineNumber, LoadResult& result);

  int32_t capacity_;
  int32_t count_ = 0;
  int32_t written_ = 0;  // highest number of words stored by any load, for clearing the tail
  ZeroedBuffer<int32_t> words_;  // a large image costs nothing until written
  mutable std::unique_ptr<cSlot[]> slots_;
  mutable bool decoded_ = false;
  mutable bool threaded_ = false;
};

}  // namespace zelk
