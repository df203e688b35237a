// The virtual-key codes that programs read with INKEY and RAWKEY, and their names. One list for
// both hosts: the desktop app maps its key events to these codes, zelk-run's input scripts name
// keys with these names. Letters and digits are their upper-case character codes and need no row.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zelk {

// X(name used in input scripts, enum constant, code)
#define ZELK_VIRTUAL_KEYS(X)             \
  X("backspace", kBackspace, 0x08)       \
  X("tab", kTab, 0x09)                   \
  X("return", kReturn, 0x0D)             \
  X("shift", kShift, 0x10)               \
  X("ctrl", kControl, 0x11)              \
  X("alt", kAlt, 0x12)                   \
  X("pause", kPause, 0x13)               \
  X("capslock", kCapsLock, 0x14)         \
  X("escape", kEscape, 0x1B)             \
  X("space", kSpace, 0x20)               \
  X("pageup", kPageUp, 0x21)             \
  X("pagedown", kPageDown, 0x22)         \
  X("end", kEnd, 0x23)                   \
  X("home", kHome, 0x24)                 \
  X("left", kLeft, 0x25)                 \
  X("up", kUp, 0x26)                     \
  X("right", kRight, 0x27)               \
  X("down", kDown, 0x28)                 \
  X("insert", kInsert, 0x2D)             \
  X("delete", kDelete, 0x2E)             \
  X("numpad0", kNumpad0, 0x60)           \
  X("numpad1", kNumpad1, 0x61)           \
  X("numpad2", kNumpad2, 0x62)           \
  X("numpad3", kNumpad3, 0x63)           \
  X("numpad4", kNumpad4, 0x64)           \
  X("numpad5", kNumpad5, 0x65)           \
  X("numpad6", kNumpad6, 0x66)           \
  X("numpad7", kNumpad7, 0x67)           \
  X("numpad8", kNumpad8, 0x68)           \
  X("numpad9", kNumpad9, 0x69)           \
  X("multiply", kMultiply, 0x6A)         \
  X("add", kAdd, 0x6B)                   \
  X("subtract", kSubtract, 0x6D)         \
  X("decimal", kDecimal, 0x6E)           \
  X("divide", kDivide, 0x6F)             \
  X("f1", kF1, 0x70)                     \
  X("f2", kF2, 0x71)                     \
  X("f3", kF3, 0x72)                     \
  X("f4", kF4, 0x73)                     \
  X("f5", kF5, 0x74)                     \
  X("f6", kF6, 0x75)                     \
  X("f7", kF7, 0x76)                     \
  X("f8", kF8, 0x77)                     \
  X("f9", kF9, 0x78)                     \
  X("f10", kF10, 0x79)                   \
  X("f11", kF11, 0x7A)                   \
  X("f12", kF12, 0x7B)                   \
  X("numlock", kNumLock, 0x90)           \
  X("scrolllock", kScrollLock, 0x91)     \
  X("semicolon", kSemicolon, 0xBA)       \
  X("equals", kEquals, 0xBB)             \
  X("comma", kComma, 0xBC)               \
  X("minus", kMinus, 0xBD)               \
  X("period", kPeriod, 0xBE)             \
  X("slash", kSlash, 0xBF)               \
  X("backquote", kBackquote, 0xC0)       \
  X("leftbracket", kLeftBracket, 0xDB)   \
  X("backslash", kBackslash, 0xDC)       \
  X("rightbracket", kRightBracket, 0xDD) \
  X("quote", kQuote, 0xDE)

enum VirtualKey : uint16_t {
#define ZELK_KEY_ENUM(name, constant, code) constant = code,
  ZELK_VIRTUAL_KEYS(ZELK_KEY_ENUM)
#undef ZELK_KEY_ENUM
};

struct VirtualKeyName {
  std::string_view name;
  uint16_t code;
};

inline constexpr VirtualKeyName kVirtualKeyNames[] = {
#define ZELK_KEY_NAME(name, constant, code) {name, code},
    ZELK_VIRTUAL_KEYS(ZELK_KEY_NAME)
#undef ZELK_KEY_NAME
    // Other spellings accepted in scripts.
    {"enter", kReturn},
    {"esc", kEscape},
    {"control", kControl},
};

// The code of a key name (lower case), if it is one.
std::optional<uint16_t> VirtualKeyOfName(std::string_view name);
// The first name of a code in the list, or empty.
std::string_view NameOfVirtualKey(uint16_t code);

}  // namespace zelk
