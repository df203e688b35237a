/*
 * Builds a format-0 Standard MIDI File in memory. ShortMessage appends delta-timed events under
 * the mutex. FileBytes puts a tempo event ahead of them and the trailing delta and end of track
 * after them, inside an MTrk chunk that follows the MThd header. WriteFile hands those bytes to
 * WriteWholeFile.
 */
#include <algorithm>
#include <cstdio>

#include "common/atomic_file.h"
#include "runtime/platform/midi_outputs.h"

namespace zelk {
namespace {

constexpr uint32_t kMaxDelta = 0x0FFFFFFF;  // the largest variable-length quantity of a file

// Seven bits per byte, most significant first, with bit 7 set on all but the last byte: 200 gives
// 0x81 0x48. Larger gaps are clamped to kMaxDelta.
void PutVariableLength(std::vector<uint8_t>& out, uint32_t value) {
  value = std::min(value, kMaxDelta);
  uint8_t groups[4];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutChunkHeader(std::vector<uint8_t>& out, const char* tag, uint32_t length) {
  out.insert(out.end(), tag, tag + 4);
  PutBigEndian(out, length, 4);
}

}  // namespace

void SmfRecorder::Start() {
  std::lock_guard lock(mutex_);
  origin_ = clock_.NowMs();
  lastTime_ = 0;
  events_.clear();
}

void SmfRecorder::PutDelta() {
  uint32_t time = clock_.NowMs() - origin_;
  PutVariableLength(events_, time - lastTime_);
  lastTime_ = time;
}

void SmfRecorder::ShortMessage(uint32_t message) {
  uint8_t status = static_cast<uint8_t>(message);
  int dataBytes = ShortMessageDataBytes(status);
  if (dataBytes < 0) return;
  std::lock_guard lock(mutex_);
  PutDelta();
  // An escape event is F7, then a length counting the status byte and its data bytes, then those
  // bytes.
  if (status >= 0xF0) {  // system messages travel in an escape event
    events_.push_back(0xF7);
    events_.push_back(static_cast<uint8_t>(1 + dataBytes));
  }
  events_.push_back(status);
  // Data bytes come from bits 8–15 and 16–23 of message, each masked to 7 bits.
  for (int i = 1; i <= dataBytes; ++i) events_.push_back(static_cast<uint8_t>((message >> (8 * i)) & 0x7f));
}

std::vector<uint8_t> SmfRecorder::FileBytes() {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03};  // tempo at time 0
  PutBigEndian(track, kMicrosecondsPerQuarter, 3);
  track.insert(track.end(), events_.begin(), events_.end());
  // The final delta runs from the last event to now, so the track lasts until the moment the file
  // is taken.
  PutVariableLength(track, clock_.NowMs() - origin_ - lastTime_);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});  // end of track

  std::vector<uint8_t> file;
  PutChunkHeader(file, "MThd", 6);
  PutBigEndian(file, 0, 2);  // format 0
  PutBigEndian(file, 1, 2);  // one track
  PutBigEndian(file, kTicksPerQuarter, 2);
  PutChunkHeader(file, "MTrk", static_cast<uint32_t>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

bool SmfRecorder::WriteFile(const std::string& path, std::string* error) {
  return WriteWholeFile(path, FileBytes(), error);
}

}  // namespace zelk
