// The text window without a window: keeps the list of lines as the window would show them,
// and prints each line on a stream once it is complete, that is once a new line has been added
// after it. The line being written is printed when the window is cleared or the run ends, so a
// line that is blanked (character 18) before it is complete is printed as it stood last, and a
// completed line is never printed twice.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/vm/host.h"

namespace zelk {

// Whether the memo keeps lines it has printed. Without them its memory stays bounded however
// much a long run prints, but Content() holds only the lines not printed yet.
enum class PrintedLines { kKeep, kDrop };

class ConsoleMemo final : public ITextMemo {
 public:
  // out may be null: nothing is printed, the lines count as printed all the same.
  explicit ConsoleMemo(std::ostream* out, PrintedLines printed = PrintedLines::kKeep)
      : out_(out), dropPrinted_(printed == PrintedLines::kDrop) {}

  int LineCount() const override;
  // An index past the last line adds empty lines up to it.
  void SetLine(int index, std::string_view text) override;
  void AppendLine(std::string_view text) override;
  void Clear() override;

  // Prints the lines not printed yet, the last one only when it is not empty.
  void FlushPending();
  // Flushes the stream if lines were printed since the last flush (lines are written as they
  // complete; the host flushes after each scheduler step).
  void FlushStream();
  // The window's content: its lines joined with "\n".
  std::string Content() const;

 private:
  void PrintLines(size_t end);
  void PrintPendingLocked();
  void FlushStreamLocked();

  mutable std::mutex mutex_;  // a watchdog thread may read the content while a step runs
  std::ostream* out_;
  bool dropPrinted_;
  std::vector<std::string> lines_;  // the window's lines from number first_ on
  size_t first_ = 0;                // lines before it were printed and dropped
  size_t printed_ = 0;              // lines before this number have been printed
  bool unflushed_ = false;
};

}  // namespace zelk
