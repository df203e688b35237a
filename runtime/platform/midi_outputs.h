// MIDI outputs for a run: a Standard MIDI File recorder, a fan-out to several outputs, and the
// ALSA sequencer (when the build has ALSA). A run without MIDI output passes no IMidiOut.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/vm/host.h"
#include "runtime/vm/midi_message.h"  // ShortMessageDataBytes

namespace zelk {

// Records short messages with their clock time into a format-0 Standard MIDI File: one track,
// 1000 ticks per quarter note at 1,000,000 microseconds per quarter, so one tick is one
// millisecond. Channel messages keep their data bytes (bit 7 cleared, as a device reads them);
// system common and real-time messages are stored as escape events; messages whose status byte
// is below 0x80, 0xF0 or 0xF7 cannot stand alone in a file and are left out.
class SmfRecorder final : public IMidiOut {
 public:
  static constexpr uint16_t kTicksPerQuarter = 1000;
  static constexpr uint32_t kMicrosecondsPerQuarter = 1000000;

  explicit SmfRecorder(IClock& clock) : clock_(clock), origin_(clock.NowMs()) {}

  // Time 0 of the file is the clock's reading now.
  void Start();
  void ShortMessage(uint32_t message) override;
  // The whole file, its end of track at the clock's reading now.
  std::vector<uint8_t> FileBytes();
  // Writes the file whole or not at all (an earlier file of the name then stays as it was);
  // false with the reason in *error.
  bool WriteFile(const std::string& path, std::string* error);

 private:
  void PutDelta();

  std::mutex mutex_;  // a watchdog thread may write the file while a step runs
  IClock& clock_;
  uint32_t origin_;
  uint32_t lastTime_ = 0;  // ms since origin of the previous event
  std::vector<uint8_t> events_;
};

// Sends every message to each of its outputs in turn.
class MidiFanout final : public IMidiOut {
 public:
  void Add(IMidiOut* out) { outputs_.push_back(out); }
  bool Empty() const { return outputs_.empty(); }
  void ShortMessage(uint32_t message) override {
    for (IMidiOut* out : outputs_) out->ShortMessage(message);
  }

 private:
  std::vector<IMidiOut*> outputs_;
};

// Opens an ALSA sequencer output port named "zelk-run" and connects it to the first synthesizer
// port found. Null, with the reason in *message, when the sequencer cannot be opened or the build
// has no ALSA. A port that found no synthesizer is still returned (*message says so), so other
// programs can connect to it.
std::unique_ptr<IMidiOut> OpenAlsaMidiOut(std::string* message);

}  // namespace zelk
