#include "runtime/vm/text_channel.h"

#include <cstring>

namespace zelk {

namespace {
constexpr size_t kLineLimit = 255;     // WriteText appends only while the line stays below this
constexpr size_t kPutCharLimit = 254;  // PutChar does nothing once the line has this many
}  // namespace

cTextChannel::cTextChannel(ITextMemo& memo) : memo_(memo) {}

void cTextChannel::ShowCurrentLine() {
  // The memo may start out without lines; the current line always exists in it.
  while (memo_.LineCount() <= currentIndex_) memo_.AppendLine("");
  memo_.SetLine(currentIndex_, currentLine_);
}

void cTextChannel::WriteText(std::string_view text) {
  if (currentLine_.size() + text.size() < kLineLimit) currentLine_.append(text);
  ShowCurrentLine();
}

void cTextChannel::WriteNumber(int32_t n) { WriteText(std::to_string(n)); }

void cTextChannel::WriteCText(std::string_view bytes) {
  size_t zero = bytes.find('\0');
  WriteText(zero == std::string_view::npos ? bytes : bytes.substr(0, zero));
}

void cTextChannel::NewLine() {
  currentLine_.clear();
  memo_.AppendLine("");
  currentIndex_ = memo_.LineCount() - 1;
}

void cTextChannel::ClearWindow() {
  memo_.Clear();
  currentLine_.clear();
  memo_.AppendLine("");
  currentIndex_ = 0;
}

void cTextChannel::PutChar(int32_t code) {
  if (currentLine_.size() >= kPutCharLimit) return;
  if (code == 9 || (code >= 32 && code <= 255)) {
    currentLine_.push_back(static_cast<char>(code));
    ShowCurrentLine();
  } else if (code == 12) {
    ClearWindow();
  } else if (code == 13) {
    NewLine();
  } else if (code == 18) {
    currentLine_.clear();
    ShowCurrentLine();
  }
  // Every other code (other control codes, line feed included, and values above 255) does nothing.
}

}  // namespace zelk
