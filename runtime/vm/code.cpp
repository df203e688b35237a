/*
 * cCode holds a program as a flat, zero-padded block of 32-bit words, loaded from a .zkx file,
 * from .zkx text in memory or from a word vector. Each load resets the count, stores words one by
 * one through Append (or in one copy), then passes through Finish. Finish settles the status,
 * zeroes whatever an earlier load left past the new end and drops the cached decoding. Slots and
 * ThreadedSlots then rebuild that decoding lazily from the new words.
 */
#include "runtime/vm/code.h"

#include <algorithm>
#include <array>
#include <new>

#include "common/quoted_text.h"
#include "runtime/vm/line_reader.h"

namespace zelk {

namespace {

// Digit value of each byte, 16 for bytes that are not hexadecimal digits.
constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> t{};
  // Filling with 16 makes any non-digit set bit 4, which the parser's `bad` test checks, while
  // `digit & 15` adds 0 for it.
  t.fill(16);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}();

}  // namespace

namespace {

// The conversion of one line, kept in this file so the loader's line loop inlines it.
inline bool ParseHex(std::string_view line, int32_t& value) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  // Only a lowercase "0x" is skipped, so a line of just "0x" fails the empty check that follows.
  if (line.size() - i >= 2 && line[i] == '0' && line[i + 1] == 'x') i += 2;
  if (i == line.size()) return false;
  const unsigned char* digits = reinterpret_cast<const unsigned char*>(line.data()) + i;
  const size_t n = line.size() - i;
  uint32_t acc = 0;
  uint32_t bad = 0;  // bit 4 set by any byte that is not a hexadecimal digit
  // With at most eight digits each one goes straight to its shift; "1F" gives 1 << 4 | 15 = 31.
  if (n <= 8) {
    // Up to eight digits always fit; the digits' shifts are independent of each other.
    for (size_t k = 0; k < n; ++k) {
      uint32_t digit = kHexValue[digits[k]];
      bad |= digit;
      acc |= (digit & 15) << (4 * (n - 1 - k));
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      uint32_t digit = kHexValue[digits[k]];
      // Above 0x0FFFFFFF the next shift would lose a set top nibble, so "100000000" fails while
      // "000000001" passes.
      bad |= digit | (acc > 0x0FFFFFFFu ? 16u : 0u);  // a digit arriving then overflows
      acc = acc << 4 | (digit & 15);
    }
  }
  // The value is written even when parsing fails; "FFFFFFFF" reads as -1.
  value = static_cast<int32_t>(acc);
  return (bad & 16) == 0;
}

}  // namespace

bool ParseHexWord(std::string_view line, int32_t& value) { return ParseHex(line, value); }

std::string DescribeLoadResult(const LoadResult& result) {
  switch (result.status) {
    case LoadStatus::Ok: return "";
    case LoadStatus::NotFound: return "the program file cannot be opened";
    case LoadStatus::Empty: return "the program file holds no word";
    case LoadStatus::TooLarge: return "the program does not fit in the code image";
    case LoadStatus::BadNumber:
      return "line " + std::to_string(result.line) + ": \"" + QuoteFileText(result.offendingText) +
             "\" is not a hexadecimal word";
  }
  return "";
}

// The capacity is at least 1, and the buffer carries kGuardWords extra words after it.
cCode::cCode(int32_t capacity)
    : capacity_(std::max<int32_t>(capacity, 1)),
      words_(static_cast<size_t>(capacity_) + kGuardWords) {}

void cCode::Decode() const {
  slots_ = std::make_unique<cSlot[]>(static_cast<size_t>(count_) + kGuardWords);
  DecodeCode(words_.data(), count_, slots_.get());
  decoded_ = true;
}

void cCode::Thread(const void* const* labels) const {
  // Threading needs the decoded slots, so Slots decodes first when needed.
  Slots();
  cSlot* const slots = slots_.get();
  // The guard slots get handlers too, so running past the program lands on a real handler.
  for (int32_t i = 0; i < count_ + kGuardWords; ++i) slots[i].handler = labels[static_cast<int>(slots[i].op)];
  threaded_ = true;
}

LoadResult cCode::Finish(LoadResult result) {
  // Any cached decoding belongs to the previous words; the next Slots call rebuilds it.
  decoded_ = false;
  threaded_ = false;
  slots_.reset();
  if (result.ok() && count_ == 0) result.status = LoadStatus::Empty;
  if (!result.ok()) count_ = 0;
  // Keep every word past the program at 0, whatever an earlier or failed load left there.
  written_ = std::max(written_, count_);
  std::fill(words_.data() + count_, words_.data() + written_, 0);
  written_ = count_;
  return result;
}

bool cCode::Append(std::string_view line, int lineNumber, LoadResult& result) {
  int32_t value = 0;
  if (!ParseHex(line, value)) {
    result = {LoadStatus::BadNumber, std::string(line), lineNumber};
    return false;
  }
  // The word is not stored, so count never exceeds capacity - 1.
  if (count_ >= capacity_ - 1) {  // one more word would leave count == capacity
    result.status = LoadStatus::TooLarge;
    return false;
  }
  words_[static_cast<size_t>(count_++)] = value;
  written_ = std::max(written_, count_);
  return true;
}

LoadResult cCode::LoadFromFile(const std::string& path) {
  count_ = 0;
  LoadResult result;
  result.status = LoadStatus::Ok;
  bool opened = ReadLines(path, [&](std::string_view line, int lineNumber) {
    return Append(line, lineNumber, result);
  });
  // A file that cannot be opened reports NotFound whatever the callbacks set.
  if (!opened) result.status = LoadStatus::NotFound;
  return Finish(result);
}

LoadResult cCode::LoadFromText(std::string_view text) {
  count_ = 0;
  LoadResult result;
  result.status = LoadStatus::Ok;
  auto onLine = [&](std::string_view line, int lineNumber) { return Append(line, lineNumber, result); };
  cLineSplitter splitter;
  // The splitter's Finish runs only when Feed returns true.
  if (splitter.Feed(text, onLine)) splitter.Finish(onLine);
  return Finish(result);
}

LoadResult cCode::LoadWords(const std::vector<int32_t>& words) {
  count_ = 0;
  LoadResult result;
  result.status = LoadStatus::Ok;
  // The same limit as Append: at most capacity - 1 words; an empty vector becomes Empty in Finish.
  if (words.size() >= static_cast<size_t>(capacity_)) {
    result.status = LoadStatus::TooLarge;
  } else {
    std::copy(words.begin(), words.end(), words_.data());
    count_ = static_cast<int32_t>(words.size());
    written_ = std::max(written_, count_);
  }
  return Finish(result);
}

}  // namespace zelk
