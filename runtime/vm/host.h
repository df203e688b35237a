// The few things a host (the desktop app, zelk-run, a test) provides to a run: the clock,
// the text window's line list, MIDI output, the asynchronous key state and the graphic window
// (IGraphicWindow, which the display surfaces present to, is declared with cScreen). zelk_core
// reaches the platform only through these interfaces.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/display/screen.h"  // IGraphicWindow

namespace zelk {

// Millisecond clock. NowMs wraps at 32 bits like the system tick counter.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint32_t NowMs() = 0;
  virtual void SleepMs(int32_t ms) = 0;
};

// The text window's list of lines (a memo): replace one line, append one, remove all.
class ITextMemo {
 public:
  virtual ~ITextMemo() = default;
  virtual int LineCount() const = 0;
  virtual void SetLine(int index, std::string_view text) = 0;
  virtual void AppendLine(std::string_view text) = 0;
  virtual void Clear() = 0;
};

// MIDI output: short messages (status byte in bits 7-0, data bytes in 15-8 and 23-16).
class IMidiOut {
 public:
  virtual ~IMidiOut() = default;
  virtual void ShortMessage(uint32_t message) = 0;
};

// The asynchronous key state: is the key with this virtual key code held down now?
class IKeyState {
 public:
  virtual ~IKeyState() = default;
  virtual bool IsKeyDown(int virtualKey) = 0;
};

// Asked now and then while a process runs without giving up its turn (every
// cJob::kGuardInterval instructions of one slice): true stops the run. It is how a host ends a
// program that never yields (a timeout, the user stopping it) without changing what programs
// that do yield see. A run without a guard is never cut short.
class IRunGuard {
 public:
  virtual ~IRunGuard() = default;
  virtual bool StopRequested() = 0;
};

}  // namespace zelk
