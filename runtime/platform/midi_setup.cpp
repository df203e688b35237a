/*
 * Reads the --midi word and opens the chosen live output. ParseMidiBackend and MidiBackendProblem
 * both read kBackendWords, so the accepted words and the complaint listing them stay in step.
 */
#include "runtime/platform/midi_setup.h"

#include <array>
#include <utility>

#include "runtime/platform/midi_outputs.h"
#include "runtime/platform/synth_midi.h"

namespace zelk {
namespace {

struct BackendWord {
  std::string_view word;
  MidiBackend backend;
};

constexpr std::array<BackendWord, 3> kBackendWords{{
    {"none", MidiBackend::kNone},
    {"alsa", MidiBackend::kAlsa},
    {"synth", MidiBackend::kSynth},
}};

}  // namespace

std::optional<MidiBackend> ParseMidiBackend(std::string_view word) {
  for (const BackendWord& entry : kBackendWords) {
    if (entry.word == word) return entry.backend;
  }
  return std::nullopt;
}

std::string MidiBackendProblem(std::string_view word) {
  std::string words;
  for (size_t i = 0; i < kBackendWords.size(); ++i) {
    // For three words this gives "none", then ", alsa", then " or synth".
    if (i > 0) words += i + 1 < kBackendWords.size() ? ", " : " or ";
    words += kBackendWords[i].word;
  }
  return "--midi must be " + words + ", not \"" + std::string(word) + "\"";
}

LiveMidi OpenLiveMidi(MidiBackend backend, const std::string& soundFont) {
  LiveMidi live;
  switch (backend) {
    case MidiBackend::kNone:
      break;
    case MidiBackend::kAlsa:
      live.out = OpenAlsaMidiOut(&live.message);
      break;
    case MidiBackend::kSynth: {
      const std::string found = FindSoundFont(soundFont, &live.message);
      // With no SoundFont, live.out stays null and live.message holds FindSoundFont's reason.
      if (found.empty()) break;
      std::unique_ptr<SynthMidiOut> synth = SynthMidiOut::Open(found, &live.message);
      // The raw pointer is taken before the move; when Open returns null, both synth and out stay
      // null.
      live.synth = synth.get();
      live.out = std::move(synth);
      break;
    }
  }
  return live;
}

}  // namespace zelk
