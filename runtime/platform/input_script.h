// Scripted keyboard and mouse input for a run without windows. A script is text, one event a
// line, with times in milliseconds since the start of the run:
//
//   # comment (also after an event)
//   TIME key-down KEY      the key is pressed: INKEY sees it, RAWKEY reports it held
//   TIME key-up KEY        the key is released
//   TIME mouse X Y [FLAGS] the pointer moves to X, Y over the graphic window
//
// KEY is a single letter or digit (the key of that character: its upper-case code), a virtual
// key code of two or more decimal digits (write 005 for code 5), or a name from the virtual-key
// list (runtime/platform/virtual_keys.h: space, return, escape, left, f1 .. f12, home, numpad0,
// semicolon, ...). FLAGS is the
// number MOUSE puts in RZ, or names joined with "+": shift, alt, ctrl, right, left, middle,
// double (for example left+shift).
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/vm/host.h"

namespace zelk {

struct InputEvent {
  enum class Kind { kKeyDown, kKeyUp, kMouse };
  uint32_t timeMs = 0;
  Kind kind = Kind::kKeyDown;
  int32_t key = 0;  // virtual key code, 0 .. 65535
  int32_t x = 0, y = 0;
  uint8_t flags = 0;  // MOUSE's RZ value
};

// Parses a script. On failure returns false with "line N: what is wrong" in *error.
bool ParseInputScript(std::string_view text, std::vector<InputEvent>* events, std::string* error);

// Plays a script: hands out the events as their time comes and keeps the held keys.
class ScriptedInput final : public IKeyState {
 public:
  static constexpr int kKeyCodes = 65536;

  ScriptedInput() = default;
  // Events of equal time keep their order in the script.
  explicit ScriptedInput(std::vector<InputEvent> events);

  bool IsKeyDown(int virtualKey) override;
  // The events whose time is at or before nowMs that were not handed out yet; the held keys
  // are updated by them.
  std::span<const InputEvent> TakeDue(uint32_t nowMs);

 private:
  std::vector<InputEvent> events_;
  size_t next_ = 0;
  std::bitset<kKeyCodes> held_;
};

}  // namespace zelk
