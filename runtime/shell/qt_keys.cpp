/*
 * Turns Qt key codes into the virtual-key codes programs read, and Qt's modifier and button state
 * into MOUSE's flag byte. Digits, letters and F1 to F12 are computed from their contiguous Qt
 * ranges. Every other key is looked up in two tables, the keypad table first when the keypad
 * modifier is set, so one Qt key can give a keypad code or a main-keyboard code. Shifted
 * punctuation and shifted digits give the code of the key they sit on.
 */
#include "runtime/shell/qt_keys.h"

#include <array>

#include "runtime/platform/virtual_keys.h"
#include "runtime/vm/job.h"

namespace zelk {
namespace {

// One Qt key and the code it gives; several rows may share a code, such as Key_Return and
// Key_Enter both giving kReturn.
struct KeyRow {
  int qtKey;
  uint16_t code;
};

// Keys whose code is not their upper-case character code.
constexpr std::array kKeys = {
    KeyRow{Qt::Key_Backspace, kBackspace}, KeyRow{Qt::Key_Tab, kTab}, KeyRow{Qt::Key_Backtab, kTab},
    KeyRow{Qt::Key_Return, kReturn}, KeyRow{Qt::Key_Enter, kReturn}, KeyRow{Qt::Key_Shift, kShift},
    KeyRow{Qt::Key_Control, kControl}, KeyRow{Qt::Key_Alt, kAlt}, KeyRow{Qt::Key_AltGr, kAlt},
    KeyRow{Qt::Key_Pause, kPause}, KeyRow{Qt::Key_CapsLock, kCapsLock}, KeyRow{Qt::Key_Escape, kEscape},
    KeyRow{Qt::Key_Space, kSpace}, KeyRow{Qt::Key_PageUp, kPageUp}, KeyRow{Qt::Key_PageDown, kPageDown},
    KeyRow{Qt::Key_End, kEnd}, KeyRow{Qt::Key_Home, kHome}, KeyRow{Qt::Key_Left, kLeft},
    KeyRow{Qt::Key_Up, kUp}, KeyRow{Qt::Key_Right, kRight}, KeyRow{Qt::Key_Down, kDown},
    KeyRow{Qt::Key_Insert, kInsert}, KeyRow{Qt::Key_Delete, kDelete}, KeyRow{Qt::Key_NumLock, kNumLock},
    KeyRow{Qt::Key_ScrollLock, kScrollLock},
    // Punctuation keys of a US keyboard, unshifted and shifted.
    KeyRow{Qt::Key_Semicolon, kSemicolon}, KeyRow{Qt::Key_Colon, kSemicolon},
    KeyRow{Qt::Key_Equal, kEquals}, KeyRow{Qt::Key_Plus, kEquals},
    KeyRow{Qt::Key_Comma, kComma}, KeyRow{Qt::Key_Less, kComma},
    KeyRow{Qt::Key_Minus, kMinus}, KeyRow{Qt::Key_Underscore, kMinus},
    KeyRow{Qt::Key_Period, kPeriod}, KeyRow{Qt::Key_Greater, kPeriod},
    KeyRow{Qt::Key_Slash, kSlash}, KeyRow{Qt::Key_Question, kSlash},
    KeyRow{Qt::Key_QuoteLeft, kBackquote}, KeyRow{Qt::Key_AsciiTilde, kBackquote},
    KeyRow{Qt::Key_BracketLeft, kLeftBracket}, KeyRow{Qt::Key_BraceLeft, kLeftBracket},
    KeyRow{Qt::Key_Backslash, kBackslash}, KeyRow{Qt::Key_Bar, kBackslash},
    KeyRow{Qt::Key_BracketRight, kRightBracket}, KeyRow{Qt::Key_BraceRight, kRightBracket},
    KeyRow{Qt::Key_Apostrophe, kQuote}, KeyRow{Qt::Key_QuoteDbl, kQuote},
    // Shifted digits give their digit key.
    KeyRow{Qt::Key_Exclam, '1'}, KeyRow{Qt::Key_At, '2'}, KeyRow{Qt::Key_NumberSign, '3'},
    KeyRow{Qt::Key_Dollar, '4'}, KeyRow{Qt::Key_Percent, '5'}, KeyRow{Qt::Key_AsciiCircum, '6'},
    KeyRow{Qt::Key_Ampersand, '7'}, KeyRow{Qt::Key_Asterisk, '8'}, KeyRow{Qt::Key_ParenLeft, '9'},
    KeyRow{Qt::Key_ParenRight, '0'},
};

// Keys of the numeric keypad (with the keypad modifier).
constexpr std::array kKeypadKeys = {
    KeyRow{Qt::Key_Asterisk, kMultiply}, KeyRow{Qt::Key_Plus, kAdd},     KeyRow{Qt::Key_Minus, kSubtract},
    KeyRow{Qt::Key_Period, kDecimal},    KeyRow{Qt::Key_Comma, kDecimal}, KeyRow{Qt::Key_Slash, kDivide},
};

}  // namespace

// The order of the checks matters: Key_Plus and Key_Asterisk are in both tables, so with the
// keypad modifier they give kAdd and kMultiply, and without it kEquals and '8'.
std::optional<uint16_t> VirtualKeyOfQtKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    // Qt's Key_0 to Key_9 are the ASCII digits, so a main-keyboard digit is its own code; with the
    // keypad modifier Key_7 gives kNumpad0 + 7.
    return static_cast<uint16_t>(keypad ? kNumpad0 + (qtKey - Qt::Key_0) : qtKey);
  }
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>(qtKey);
  // F5 gives kF1 + 4; F13 and above are in neither table and give nothing.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return static_cast<uint16_t>(kF1 + (qtKey - Qt::Key_F1));
  // Keypad keys absent from this table, such as keypad Enter, fall through to kKeys and get their
  // main-keyboard code (kReturn).
  if (keypad) {
    for (const KeyRow& row : kKeypadKeys) {
      if (row.qtKey == qtKey) return row.code;
    }
  }
  // A linear search in which the first matching row wins.
  for (const KeyRow& row : kKeys) {
    if (row.qtKey == qtKey) return row.code;
  }
  return std::nullopt;
}

// Each modifier and each button sets its own flag, so they combine: Shift with the left button
// held gives kMouseShift | kMouseLeft.
uint8_t MouseStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick) {
  uint8_t state = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) state |= kMouseShift;
  if (modifiers.testFlag(Qt::AltModifier)) state |= kMouseAlt;
  if (modifiers.testFlag(Qt::ControlModifier)) state |= kMouseCtrl;
  if (buttons.testFlag(Qt::RightButton)) state |= kMouseRight;
  if (buttons.testFlag(Qt::LeftButton)) state |= kMouseLeft;
  if (buttons.testFlag(Qt::MiddleButton)) state |= kMouseMiddle;
  // The double click comes in as a separate argument because Qt's button state does not carry it.
  if (doubleClick) state |= kMouseDouble;
  return state;
}

}  // namespace zelk
