#include "runtime/platform/console_memo.h"

namespace zelk {

int ConsoleMemo::LineCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(lines_.size());
}

void ConsoleMemo::SetLine(int index, std::string_view text) {
  if (index < 0) return;
  std::lock_guard lock(mutex_);
  size_t i = static_cast<size_t>(index);
  if (i >= lines_.size()) lines_.resize(i + 1);
  lines_[i] = text;
}

void ConsoleMemo::AppendLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  PrintLines(lines_.size());
  lines_.emplace_back(text);
}

void ConsoleMemo::Clear() {
  std::lock_guard lock(mutex_);
  PrintPendingLocked();
  lines_.clear();
  printed_ = 0;
}

void ConsoleMemo::FlushPending() {
  std::lock_guard lock(mutex_);
  PrintPendingLocked();
}

std::string ConsoleMemo::Content() const {
  std::lock_guard lock(mutex_);
  std::string content;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) content += '\n';
    content += lines_[i];
  }
  return content;
}

void ConsoleMemo::PrintLines(size_t end) {
  if (printed_ >= end) return;
  for (; printed_ < end; ++printed_) {
    if (out_ != nullptr) *out_ << lines_[printed_] << '\n';
  }
  if (out_ != nullptr) out_->flush();
}

void ConsoleMemo::PrintPendingLocked() {
  if (lines_.empty()) return;
  size_t end = lines_.back().empty() ? lines_.size() - 1 : lines_.size();
  PrintLines(end);
}

}  // namespace zelk
