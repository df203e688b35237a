// MIDI through a software synthesizer (FluidSynth with a General MIDI SoundFont): live through
// the default audio driver, or rendered offline into a WAV file in step with a run's clock, so
// sound can be tested and shared without a sound card.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/vm/host.h"

namespace zelk {

// The environment variable that names the SoundFont when no option does.
inline constexpr const char* kSoundFontVariable = "ZELK_SOUNDFONT";

// The SoundFont to load: explicitPath when given, else $ZELK_SOUNDFONT, else the first General
// MIDI SoundFont found at the standard Debian paths. Empty, with the reason in *error, when none
// is readable.
std::string FindSoundFont(const std::string& explicitPath, std::string* error);

// A stereo peak limiter with look-ahead: the output is the input delayed by kLookAhead - 1
// frames and scaled so that no sample exceeds kCeiling. The gain falls smoothly over the
// look-ahead before a peak (no click, no sample above the ceiling) and recovers over about
// kReleaseSeconds; a signal that stays below the ceiling passes unchanged, only delayed.
class PeakLimiter {
 public:
  static constexpr int kLookAhead = 64;               // frames (1.5 ms at 44.1 kHz)
  static constexpr float kCeiling = 0.8912509f;       // -1 dBFS
  static constexpr double kReleaseSeconds = 0.1;

  explicit PeakLimiter(int sampleRate);
  // Limits frames samples of the left and right channel in place.
  void Process(float* left, float* right, int frames);

 private:
  float StepFrame(float& left, float& right);

  double release_;                              // share of the way back to 1 per frame
  std::array<float, kLookAhead> needed_{};      // the gain each of the last frames needs
  std::array<float, kLookAhead> held_{};        // the limited gain of the last frames
  std::array<float, kLookAhead * 2> delayed_{}; // the last frames, left and right
  double heldSum_ = kLookAhead;                 // sum of held_
  double gain_ = 1;                             // held_ of the newest frame
  int at_ = 0;                                  // the slot of the newest frame
};

class SynthEngine;

// Live output. Messages whose data bytes are not data bytes, and status bytes that are not
// status bytes, are dropped, never played as other messages.
class SynthMidiOut final : public IMidiOut {
 public:
  // Null with the reason in *message when the synthesizer or the SoundFont cannot be had. When
  // no audio device opens, the output is returned silent and *message says so.
  static std::unique_ptr<SynthMidiOut> Open(const std::string& soundFont, std::string* message);
  ~SynthMidiOut() override;

  void ShortMessage(uint32_t message) override;
  // Silences every channel at once (a paused or freed run leaves no note hanging).
  void AllSoundsOff();
  bool HasAudio() const { return audio_ != nullptr; }

 private:
  SynthMidiOut();
  std::unique_ptr<SynthEngine> engine_;
  struct AudioDriver;
  std::unique_ptr<AudioDriver> audio_;
};

// Offline output: each message is played at its clock time (milliseconds since Start), and the
// sound up to it is rendered into a 44.1 kHz 16-bit stereo WAV file as the run goes on.
class WavMidiRenderer final : public IMidiOut {
 public:
  static constexpr int kSampleRate = 44100;

  static std::unique_ptr<WavMidiRenderer> Open(const std::string& soundFont, const std::string& wavPath,
                                               IClock& clock, std::string* error);
  ~WavMidiRenderer() override;

  // Time 0 of the file is the clock's reading now.
  void Start();
  void ShortMessage(uint32_t message) override;
  // Renders up to the clock's reading now and completes the file. False with *error when the
  // file could not be written.
  bool Finish(std::string* error);

 private:
  explicit WavMidiRenderer(IClock& clock);
  void RenderUntilNow();

  std::mutex mutex_;  // a watchdog thread may finish the file while a step runs
  IClock& clock_;
  std::unique_ptr<SynthEngine> engine_;
  std::FILE* file_ = nullptr;
  std::string path_;
  uint32_t origin_ = 0;
  uint64_t framesWritten_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace zelk
