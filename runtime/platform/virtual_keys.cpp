/*
 * Looks up names and codes by a linear search of kVirtualKeyNames, and each direction returns the
 * first matching entry.
 */
#include "runtime/platform/virtual_keys.h"

namespace zelk {

std::optional<uint16_t> VirtualKeyOfName(std::string_view name) {
  for (const VirtualKeyName& k : kVirtualKeyNames) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

// The extra spellings come after the main rows, so a code gets its main name.
std::string_view NameOfVirtualKey(uint16_t code) {
  for (const VirtualKeyName& k : kVirtualKeyNames) {
    if (k.code == code) return k.name;
  }
  return {};
}

}  // namespace zelk
