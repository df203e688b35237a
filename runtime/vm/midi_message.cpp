/*
 * Validates packed MIDI short messages: the status in byte 0 fixes how many data bytes follow, and
 * each of those must stay below 0x80.
 */
#include "runtime/vm/midi_message.h"

namespace zelk {

int ShortMessageDataBytes(uint8_t status) {
  if (status < 0x80 || status == 0xF0 || status == 0xF7) return -1;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 2;
  if (status < 0xE0) return 1;
  if (status == 0xF2) return 2;
  if (status == 0xF1 || status == 0xF3) return 1;
  return 0;
}

bool IsWellFormedShortMessage(uint32_t message) {
  int dataBytes = ShortMessageDataBytes(static_cast<uint8_t>(message));
  if (dataBytes < 0) return false;
  for (int i = 1; i <= dataBytes; ++i) {
    // E.g. 0x803C90 fails on byte 2.
    if ((message >> (8 * i)) & 0x80) return false;
  }
  return true;
}

}  // namespace zelk
