// Line splitting shared by the program loader and the number files of READ: lines end at a
// line feed; every byte of 0x0D or less is dropped wherever it stands; a line keeps at most
// its first 255 remaining bytes; lines left empty are skipped. The last line needs no line
// feed. Input arrives in blocks of any size; no allocation happens per line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace zelk {

class cLineSplitter {
 public:
  static constexpr size_t kMaxLine = 255;

  // Calls onLine(std::string_view text, int lineNumber) for every non-empty line completed in
  // block; onLine returns false to stop. Returns false once stopped.
  template <class OnLine>
  bool Feed(std::string_view block, OnLine&& onLine) {
    const char* p = block.data();
    const char* const end = p + block.size();
    while (p < end) {
      // Fast path: a short line without control bytes, ended by LF or CR LF, seen whole.
      const char* q = p;
      while (q < end && static_cast<unsigned char>(*q) > 0x0D) ++q;
      if (length_ == 0 && q - p <= static_cast<std::ptrdiff_t>(kMaxLine) && q < end) {
        const char* next = nullptr;
        if (*q == '\n') next = q + 1;
        else if (*q == '\r' && q + 1 < end && q[1] == '\n') next = q + 2;
        if (next != nullptr) {
          ++lineNumber_;
          std::string_view line(p, static_cast<size_t>(q - p));
          p = next;
          if (!line.empty() && !onLine(line, lineNumber_)) return false;
          continue;
        }
      }
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) {
        Keep(p, end);
        return true;
      }
      ++lineNumber_;
      Keep(p, nl);
      std::string_view line(buffer_.data(), length_);
      length_ = 0;
      p = nl + 1;
      if (!line.empty() && !onLine(line, lineNumber_)) return false;
    }
    return true;
  }

  // Delivers the last line when the input did not end with a line feed.
  template <class OnLine>
  bool Finish(OnLine&& onLine) {
    if (length_ == 0) return true;
    ++lineNumber_;
    std::string_view line(buffer_.data(), length_);
    length_ = 0;
    return onLine(line, lineNumber_);
  }

 private:
  void Keep(const char* p, const char* end) {
    for (; p < end && length_ < kMaxLine; ++p)
      if (static_cast<unsigned char>(*p) > 0x0D) buffer_[length_++] = *p;
  }

  std::array<char, kMaxLine> buffer_{};
  size_t length_ = 0;
  int lineNumber_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Reads the file at path in large blocks through a splitter. Returns false when the file
// cannot be opened; the file is closed on every path, also when onLine stops early.
template <class OnLine>
bool ReadLines(const std::string& path, OnLine&& onLine) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  constexpr size_t kBlock = 1 << 18;
  auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  cLineSplitter splitter;
  for (;;) {
    size_t n = std::fread(block.get(), 1, kBlock, file.get());
    if (n == 0) break;
    if (!splitter.Feed(std::string_view(block.get(), n), onLine)) return true;
  }
  splitter.Finish(onLine);
  return true;
}

}  // namespace zelk
