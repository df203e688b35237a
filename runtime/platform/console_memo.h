// The text window without a window: keeps the list of lines exactly as the window would show
// them, and prints each line on a stream once it is complete, that is once a new line has been
// added after it. The line being written is printed when the window is cleared or the run ends,
// so a line that is blanked (character 18) or cleared (character 12) before it is complete is
// printed as it stood last, and a completed line is never printed twice.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/vm/host.h"

namespace zelk {

class ConsoleMemo final : public ITextMemo {
 public:
  // out may be null: nothing is printed, the content is still kept.
  explicit ConsoleMemo(std::ostream* out) : out_(out) {}

  int LineCount() const override;
  // An index past the last line adds empty lines up to it.
  void SetLine(int index, std::string_view text) override;
  void AppendLine(std::string_view text) override;
  void Clear() override;

  // Prints the lines not printed yet, the last one only when it is not empty.
  void FlushPending();
  // The window's content: its lines joined with "\n".
  std::string Content() const;

 private:
  void PrintLines(size_t end);
  void PrintPendingLocked();

  mutable std::mutex mutex_;  // a watchdog thread may read the content while a step runs
  std::ostream* out_;
  std::vector<std::string> lines_;
  size_t printed_ = 0;
};

}  // namespace zelk
