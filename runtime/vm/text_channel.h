// The runtime's single text channel (the text window): programs print to it, the run control
// writes its banner and "[ finished ]", the interpreter its error report. Line rules:
// a line holds at most 254 characters and text is never wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/vm/host.h"

namespace zelk {

class cTextChannel {
 public:
  explicit cTextChannel(ITextMemo& memo);

  void WriteText(std::string_view text);
  void WriteNumber(int32_t n);
  void WriteCText(std::string_view bytes);  // text up to the first zero byte
  void NewLine();
  void ClearWindow();
  void PutChar(int32_t code);

  const std::string& CurrentLine() const { return currentLine_; }
  int CurrentIndex() const { return currentIndex_; }

 private:
  void ShowCurrentLine();  // memo line currentIndex = currentLine

  ITextMemo& memo_;
  std::string currentLine_;
  int currentIndex_ = 0;
};

}  // namespace zelk
