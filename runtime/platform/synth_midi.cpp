#include "runtime/platform/synth_midi.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "runtime/platform/midi_outputs.h"

#if ZELK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace zelk {
namespace {

// The synthesizer's master gain. At the library's default (0.2) a single note at velocity 100
// peaked near -30 dBFS, too quiet to hear on a laptop; at 2.0 such a note peaks between -12
// and -7 dBFS whatever the General MIDI instrument, and chords that would go past full scale
// are held below it by the limiter (PeakLimiter).
constexpr double kSynthGain = 2.0;

// General MIDI SoundFonts of Debian's packages, the preferred first.
constexpr std::array kStandardSoundFonts = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
};

bool IsReadableFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The synthesizer library is opened on first use, not linked: it pulls in dozens of audio and
// window-system libraries whose loading and relocation would otherwise dominate the start of
// every run, although most runs never play through it.
struct SynthLibrary {
  decltype(&::fluid_set_log_function) fluid_set_log_function;
  decltype(&::new_fluid_settings) new_fluid_settings;
  decltype(&::delete_fluid_settings) delete_fluid_settings;
  decltype(&::fluid_settings_setnum) fluid_settings_setnum;
  decltype(&::fluid_settings_setint) fluid_settings_setint;
  decltype(&::new_fluid_synth) new_fluid_synth;
  decltype(&::delete_fluid_synth) delete_fluid_synth;
  decltype(&::fluid_synth_sfload) fluid_synth_sfload;
  decltype(&::fluid_synth_noteoff) fluid_synth_noteoff;
  decltype(&::fluid_synth_noteon) fluid_synth_noteon;
  decltype(&::fluid_synth_key_pressure) fluid_synth_key_pressure;
  decltype(&::fluid_synth_cc) fluid_synth_cc;
  decltype(&::fluid_synth_program_change) fluid_synth_program_change;
  decltype(&::fluid_synth_channel_pressure) fluid_synth_channel_pressure;
  decltype(&::fluid_synth_pitch_bend) fluid_synth_pitch_bend;
  decltype(&::fluid_synth_system_reset) fluid_synth_system_reset;
  decltype(&::fluid_synth_all_sounds_off) fluid_synth_all_sounds_off;
  decltype(&::fluid_synth_write_float) fluid_synth_write_float;
  decltype(&::new_fluid_audio_driver2) new_fluid_audio_driver2;
  decltype(&::delete_fluid_audio_driver) delete_fluid_audio_driver;
};

template <typename Function>
bool Resolve(void* handle, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(handle, name));
  return *function != nullptr;
}

const SynthLibrary* synthLibrary = nullptr;

// Opens the library once; false (with the reason) when it or one of its functions is missing.
bool LoadSynthLibrary(std::string* error) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    void* handle = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      failure = std::string("cannot load the synthesizer library") + (reason != nullptr ? std::string(": ") + reason : "");
      return;
    }
    static SynthLibrary library;
    if (
      Resolve(handle, "fluid_set_log_function", &library.fluid_set_log_function) &&
      Resolve(handle, "new_fluid_settings", &library.new_fluid_settings) &&
      Resolve(handle, "delete_fluid_settings", &library.delete_fluid_settings) &&
      Resolve(handle, "fluid_settings_setnum", &library.fluid_settings_setnum) &&
      Resolve(handle, "fluid_settings_setint", &library.fluid_settings_setint) &&
      Resolve(handle, "new_fluid_synth", &library.new_fluid_synth) &&
      Resolve(handle, "delete_fluid_synth", &library.delete_fluid_synth) &&
      Resolve(handle, "fluid_synth_sfload", &library.fluid_synth_sfload) &&
      Resolve(handle, "fluid_synth_noteoff", &library.fluid_synth_noteoff) &&
      Resolve(handle, "fluid_synth_noteon", &library.fluid_synth_noteon) &&
      Resolve(handle, "fluid_synth_key_pressure", &library.fluid_synth_key_pressure) &&
      Resolve(handle, "fluid_synth_cc", &library.fluid_synth_cc) &&
      Resolve(handle, "fluid_synth_program_change", &library.fluid_synth_program_change) &&
      Resolve(handle, "fluid_synth_channel_pressure", &library.fluid_synth_channel_pressure) &&
      Resolve(handle, "fluid_synth_pitch_bend", &library.fluid_synth_pitch_bend) &&
      Resolve(handle, "fluid_synth_system_reset", &library.fluid_synth_system_reset) &&
      Resolve(handle, "fluid_synth_all_sounds_off", &library.fluid_synth_all_sounds_off) &&
      Resolve(handle, "fluid_synth_write_float", &library.fluid_synth_write_float) &&
      Resolve(handle, "new_fluid_audio_driver2", &library.new_fluid_audio_driver2) &&
      Resolve(handle, "delete_fluid_audio_driver", &library.delete_fluid_audio_driver) &&
      true) {
      synthLibrary = &library;
    } else {
      failure = "the synthesizer library lacks a function it needs";
    }
  });
  if (synthLibrary == nullptr) *error = failure;
  return synthLibrary != nullptr;
}

// The synthesizer library reports through a global log function; its messages are kept (the
// last one tells why an open failed) instead of being printed into the program's terminal.
std::mutex logMutex;
std::string lastLogMessage;

void KeepLogMessage(int level, const char* message, void*) {
  if (level > FLUID_WARN || message == nullptr) return;
  std::lock_guard lock(logMutex);
  lastLogMessage = message;
}

void SilenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      synthLibrary->fluid_set_log_function(level, KeepLogMessage, nullptr);
  });
}

// While an audio driver opens, the ALSA library's own complaints (no card, no default device)
// stay out of the terminal; the synthesizer's log says why the open failed.
class QuietAlsa {
 public:
#if ZELK_HAVE_ALSA
  QuietAlsa() { snd_lib_error_set_handler(&Ignore); }
  ~QuietAlsa() { snd_lib_error_set_handler(nullptr); }

 private:
  static void Ignore(const char*, int, const char*, int, const char*, ...) {}
#endif
};

std::string TakeLogMessage() {
  std::lock_guard lock(logMutex);
  std::string message = std::move(lastLogMessage);
  lastLogMessage.clear();
  return message;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A sample of full scale 1.0 as a 16-bit sample, rounded to the nearest.
int16_t ToSample(float value) {
  return static_cast<int16_t>(std::lrint(std::clamp(value * 32767.0f, -32768.0f, 32767.0f)));
}

// The 44-byte header of a 16-bit stereo PCM WAV file holding `frames` frames.
std::vector<uint8_t> WavHeader(uint64_t frames, int sampleRate) {
  const uint32_t dataBytes = static_cast<uint32_t>(std::min<uint64_t>(frames * 4, UINT32_MAX - 36));
  std::vector<uint8_t> h;
  for (char c : std::string("RIFF")) h.push_back(static_cast<uint8_t>(c));
  PutLe(h, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<uint8_t>(c));
  PutLe(h, 16, 4);
  PutLe(h, 1, 2);  // PCM
  PutLe(h, 2, 2);  // channels
  PutLe(h, static_cast<uint32_t>(sampleRate), 4);
  PutLe(h, static_cast<uint32_t>(sampleRate) * 4, 4);
  PutLe(h, 4, 2);   // bytes per frame
  PutLe(h, 16, 2);  // bits per sample
  for (char c : std::string("data")) h.push_back(static_cast<uint8_t>(c));
  PutLe(h, dataBytes, 4);
  return h;
}

}  // namespace

PeakLimiter::PeakLimiter(int sampleRate) : release_(1 - std::exp(-1 / (kReleaseSeconds * sampleRate))) {
  needed_.fill(1);
  held_.fill(1);
}

void PeakLimiter::Process(float* left, float* right, int frames) {
  for (int i = 0; i < frames; ++i) {
    const float gain = StepFrame(left[i], right[i]);
    left[i] *= gain;
    right[i] *= gain;
  }
}

// Takes in the newest frame and hands back (in left and right) the frame kLookAhead - 1 older,
// with the gain to apply to it. The gain a frame needs is the ceiling over its peak; held_ is,
// for each frame, the least gain needed over the look-ahead window that ends at it (recovering
// slowly after a peak); the gain applied is the mean of held_ over the window that starts at
// the frame handed back. Every term of that mean looks at that frame, so the applied gain is
// never more than the frame needs.
float PeakLimiter::StepFrame(float& left, float& right) {
  const float peak = std::max(std::fabs(left), std::fabs(right));
  needed_[static_cast<size_t>(at_)] = peak > kCeiling ? kCeiling / peak : 1.0f;
  const float least = *std::min_element(needed_.begin(), needed_.end());
  gain_ = std::min<double>(least, gain_ + (1 - gain_) * release_);
  heldSum_ += gain_ - held_[static_cast<size_t>(at_)];
  held_[static_cast<size_t>(at_)] = static_cast<float>(gain_);
  delayed_[static_cast<size_t>(2 * at_)] = left;
  delayed_[static_cast<size_t>(2 * at_ + 1)] = right;
  at_ = (at_ + 1) % kLookAhead;  // now the slot of the oldest frame
  left = delayed_[static_cast<size_t>(2 * at_)];
  right = delayed_[static_cast<size_t>(2 * at_ + 1)];
  return static_cast<float>(std::min(heldSum_ / kLookAhead, 1.0));
}

std::string FindSoundFont(const std::string& explicitPath, std::string* error) {
  if (!explicitPath.empty()) {
    if (IsReadableFile(explicitPath)) return explicitPath;
    *error = "cannot read the SoundFont " + explicitPath;
    return {};
  }
  if (const char* variable = std::getenv(kSoundFontVariable); variable != nullptr && *variable != '\0') {
    if (IsReadableFile(variable)) return variable;
    *error = std::string("cannot read the SoundFont ") + variable + " (" + kSoundFontVariable + ")";
    return {};
  }
  for (const char* path : kStandardSoundFonts) {
    if (IsReadableFile(path)) return path;
  }
  *error = "no General MIDI SoundFont found (install timgm6mb-soundfont, or name one with --soundfont or " +
           std::string(kSoundFontVariable) + ")";
  return {};
}

// The synthesizer with its settings and loaded SoundFont; plays short messages and renders
// its sound through the limiter, the same way live and into a file.
class SynthEngine {
 public:
  static std::unique_ptr<SynthEngine> Create(const std::string& soundFont, int sampleRate, std::string* error) {
    if (!LoadSynthLibrary(error)) return nullptr;
    SilenceLibraryLog();
    std::unique_ptr<SynthEngine> engine(new SynthEngine);
    engine->settings_ = synthLibrary->new_fluid_settings();
    if (engine->settings_ == nullptr) return (*error = "cannot create the synthesizer's settings", nullptr);
    synthLibrary->fluid_settings_setnum(engine->settings_, "synth.sample-rate", sampleRate);
    synthLibrary->fluid_settings_setnum(engine->settings_, "synth.gain", kSynthGain);
    synthLibrary->fluid_settings_setint(engine->settings_, "synth.threadsafe-api", 1);
    engine->limiter_ = std::make_unique<PeakLimiter>(sampleRate);
    engine->synth_ = synthLibrary->new_fluid_synth(engine->settings_);
    if (engine->synth_ == nullptr) return (*error = "cannot create the synthesizer: " + TakeLogMessage(), nullptr);
    if (synthLibrary->fluid_synth_sfload(engine->synth_, soundFont.c_str(), 1) == FLUID_FAILED) {
      *error = "cannot load the SoundFont " + soundFont;
      return nullptr;
    }
    return engine;
  }
  ~SynthEngine() {
    if (synth_ != nullptr) synthLibrary->delete_fluid_synth(synth_);
    if (settings_ != nullptr) synthLibrary->delete_fluid_settings(settings_);
  }

  // A channel message plays; system messages (no channel) are ignored by the synthesizer; a
  // message whose status is not a status byte or whose data bytes have bit 7 set is dropped.
  void Play(uint32_t message) {
    const int status = static_cast<int>(message & 0xFF);
    const int d1 = static_cast<int>((message >> 8) & 0xFF);
    const int d2 = static_cast<int>((message >> 16) & 0xFF);
    const int dataBytes = ShortMessageDataBytes(static_cast<uint8_t>(status));
    if (dataBytes < 0 || (dataBytes >= 1 && d1 > 127) || (dataBytes >= 2 && d2 > 127)) return;
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
      case 0x80: synthLibrary->fluid_synth_noteoff(synth_, channel, d1); break;
      case 0x90: synthLibrary->fluid_synth_noteon(synth_, channel, d1, d2); break;
      case 0xA0: synthLibrary->fluid_synth_key_pressure(synth_, channel, d1, d2); break;
      case 0xB0: synthLibrary->fluid_synth_cc(synth_, channel, d1, d2); break;
      case 0xC0: synthLibrary->fluid_synth_program_change(synth_, channel, d1); break;
      case 0xD0: synthLibrary->fluid_synth_channel_pressure(synth_, channel, d1); break;
      case 0xE0: synthLibrary->fluid_synth_pitch_bend(synth_, channel, d1 | (d2 << 7)); break;
      default:
        if (status == 0xFF) synthLibrary->fluid_synth_system_reset(synth_);
        break;
    }
  }
  void AllSoundsOff() { synthLibrary->fluid_synth_all_sounds_off(synth_, -1); }
  // Renders frames of the left and right channel (reverb and chorus mixed in) through the
  // limiter. The sound comes out PeakLimiter::kLookAhead - 1 frames late.
  void Render(int frames, float* left, float* right) {
    synthLibrary->fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
    limiter_->Process(left, right, frames);
  }

  fluid_settings_t* Settings() { return settings_; }
  fluid_synth_t* Synth() { return synth_; }

 private:
  SynthEngine() = default;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::unique_ptr<PeakLimiter> limiter_;
};

// The live audio driver's callback, on its own thread: the driver's output buffers (zeroed)
// receive the engine's limited sound.
int RenderLive(void* data, int frames, int, float*[], int outputs, float* out[]) {
  auto* engine = static_cast<SynthEngine*>(data);
  if (outputs >= 2) {
    engine->Render(frames, out[0], out[1]);
  } else if (outputs == 1) {  // a mono device: the left channel
    std::array<float, 256> right;
    for (int done = 0; done < frames; done += static_cast<int>(right.size())) {
      const int n = std::min(frames - done, static_cast<int>(right.size()));
      engine->Render(n, out[0] + done, right.data());
    }
  }
  return FLUID_OK;
}

struct SynthMidiOut::AudioDriver {
  fluid_audio_driver_t* driver = nullptr;
  ~AudioDriver() {
    if (driver != nullptr) synthLibrary->delete_fluid_audio_driver(driver);
  }
};

SynthMidiOut::SynthMidiOut() = default;

std::unique_ptr<SynthMidiOut> SynthMidiOut::Open(const std::string& soundFont, std::string* message) {
  std::unique_ptr<SynthMidiOut> out(new SynthMidiOut);
  out->engine_ = SynthEngine::Create(soundFont, 44100, message);
  if (out->engine_ == nullptr) return nullptr;
  fluid_audio_driver_t* driver = nullptr;
  {
    QuietAlsa quiet;
    driver = synthLibrary->new_fluid_audio_driver2(out->engine_->Settings(), RenderLive, out->engine_.get());
  }
  if (driver == nullptr) {
    // One short line (the app's text window shows 80 columns): the driver's reason only where
    // it fits.
    constexpr size_t kLineLength = 80;
    const std::string reason = TakeLogMessage();
    *message = "no audio device, no sound";
    if (!reason.empty() && message->size() + reason.size() + 3 <= kLineLength) *message += " (" + reason + ")";
    return out;
  }
  out->audio_ = std::make_unique<AudioDriver>();
  out->audio_->driver = driver;
  return out;
}

SynthMidiOut::~SynthMidiOut() {
  audio_.reset();  // the driver stops pulling samples before the synthesizer goes
}

void SynthMidiOut::ShortMessage(uint32_t message) {
  if (audio_ != nullptr) engine_->Play(message);
}

void SynthMidiOut::AllSoundsOff() { engine_->AllSoundsOff(); }

WavMidiRenderer::WavMidiRenderer(IClock& clock) : clock_(clock) {}

std::unique_ptr<WavMidiRenderer> WavMidiRenderer::Open(const std::string& soundFont, const std::string& wavPath,
                                                       IClock& clock, std::string* error) {
  std::unique_ptr<WavMidiRenderer> out(new WavMidiRenderer(clock));
  out->engine_ = SynthEngine::Create(soundFont, kSampleRate, error);
  if (out->engine_ == nullptr) return nullptr;
  out->file_ = std::fopen(wavPath.c_str(), "wb");
  if (out->file_ == nullptr) return (*error = "cannot write " + wavPath, nullptr);
  out->path_ = wavPath;
  std::vector<uint8_t> header = WavHeader(0, kSampleRate);
  out->failed_ = std::fwrite(header.data(), 1, header.size(), out->file_) != header.size();
  // The limiter's delay is rendered ahead (silence, no note has played): a message then sounds
  // in the file at the frame of its clock time.
  std::array<float, PeakLimiter::kLookAhead> left, right;
  out->engine_->Render(PeakLimiter::kLookAhead - 1, left.data(), right.data());
  out->origin_ = clock.NowMs();
  return out;
}

WavMidiRenderer::~WavMidiRenderer() {
  if (file_ != nullptr) std::fclose(file_);
}

void WavMidiRenderer::Start() {
  std::lock_guard lock(mutex_);
  origin_ = clock_.NowMs();
}

void WavMidiRenderer::ShortMessage(uint32_t message) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  RenderUntilNow();
  engine_->Play(message);
}

void WavMidiRenderer::RenderUntilNow() {
  const uint64_t ms = static_cast<uint32_t>(clock_.NowMs() - origin_);
  const uint64_t target = ms * kSampleRate / 1000;
  constexpr int kBlock = 1024;
  std::array<float, kBlock> left, right;
  std::array<int16_t, kBlock * 2> buffer{};
  while (framesWritten_ < target) {
    const int frames = static_cast<int>(std::min<uint64_t>(kBlock, target - framesWritten_));
    engine_->Render(frames, left.data(), right.data());
    for (int i = 0; i < frames; ++i) {
      buffer[static_cast<size_t>(2 * i)] = ToSample(left[static_cast<size_t>(i)]);
      buffer[static_cast<size_t>(2 * i + 1)] = ToSample(right[static_cast<size_t>(i)]);
    }
    if (!failed_ && std::fwrite(buffer.data(), 4, static_cast<size_t>(frames), file_) != static_cast<size_t>(frames))
      failed_ = true;
    framesWritten_ += static_cast<uint64_t>(frames);
  }
}

bool WavMidiRenderer::Finish(std::string* error) {
  std::lock_guard lock(mutex_);
  if (!finished_) {
    RenderUntilNow();
    finished_ = true;
    std::vector<uint8_t> header = WavHeader(framesWritten_, kSampleRate);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), file_) != header.size())
      failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
  }
  if (failed_) *error = "cannot write " + path_;
  return !failed_;
}

}  // namespace zelk
