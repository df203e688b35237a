// Qt key events to the virtual-key codes programs read, and mouse state to MOUSE's flags.
#pragma once

#include <Qt>
#include <cstdint>
#include <optional>

namespace zelk {

// The virtual-key code of a Qt key; keypad digits and operators (keypad modifier) get the keypad
// codes. Shifted punctuation (":" on the ";" key of a US keyboard) gives its key's code.
// Nothing for keys that have no code.
std::optional<uint16_t> VirtualKeyOfQtKey(int qtKey, Qt::KeyboardModifiers modifiers);

// MOUSE's flags from Qt's modifier and button state of that moment.
uint8_t MouseStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick);

}  // namespace zelk
