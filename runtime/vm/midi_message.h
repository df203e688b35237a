// MIDI short messages as the job sends them: a 32-bit value whose byte 0 is the status byte
// and bytes 1 and 2 the data bytes that the status uses.
#pragma once

#include <cstdint>

namespace zelk {

// The number of data bytes that follow a status byte in a short message: 2 or 1 for channel
// and system common messages, 0 for real-time messages, -1 when the status cannot be sent alone
// (a data byte below 0x80, or a system exclusive start or end).
int ShortMessageDataBytes(uint8_t status);

// True when `message` is one well-formed short message: a status byte that stands alone and
// data bytes below 0x80 for every data byte that status uses. Bytes past those are not part
// of the message and are not looked at.
bool IsWellFormedShortMessage(uint32_t message);

}  // namespace zelk
