/*
 * Indices are window line numbers: lines_ holds those from first_ on, printed_ counts the lines
 * already written, and every public method takes mutex_ before touching these.
 */
#include "runtime/platform/console_memo.h"

namespace zelk {

int ConsoleMemo::LineCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(first_ + lines_.size());
}

void ConsoleMemo::SetLine(int index, std::string_view text) {
  std::lock_guard lock(mutex_);
  // Lines before first_ were printed and dropped, so a rewrite of one of them is ignored.
  if (index < 0 || static_cast<size_t>(index) < first_) return;  // a dropped line stays as printed
  size_t i = static_cast<size_t>(index) - first_;
  if (i >= lines_.size()) lines_.resize(i + 1);
  lines_[i] = text;
}

void ConsoleMemo::AppendLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  PrintLines(first_ + lines_.size());
  if (dropPrinted_) {
    first_ += lines_.size();
    lines_.clear();
  }
  lines_.emplace_back(text);
}

void ConsoleMemo::Clear() {
  std::lock_guard lock(mutex_);
  PrintPendingLocked();
  lines_.clear();
  // Numbering restarts at 0, so printed_ must go back with first_.
  first_ = 0;
  printed_ = 0;
}

void ConsoleMemo::FlushPending() {
  std::lock_guard lock(mutex_);
  PrintPendingLocked();
  FlushStreamLocked();
}

void ConsoleMemo::FlushStream() {
  std::lock_guard lock(mutex_);
  FlushStreamLocked();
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
  for (; printed_ < end; ++printed_) {
    if (out_ == nullptr) continue;
    *out_ << lines_[printed_ - first_] << '\n';
    unflushed_ = true;
  }
}

void ConsoleMemo::PrintPendingLocked() {
  if (lines_.empty()) return;
  // An empty last line is left unprinted and stays pending.
  PrintLines(lines_.back().empty() ? first_ + lines_.size() - 1 : first_ + lines_.size());
}

void ConsoleMemo::FlushStreamLocked() {
  if (out_ != nullptr && unflushed_) out_->flush();
  unflushed_ = false;
}

}  // namespace zelk
