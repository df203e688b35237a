// The live MIDI output of a run, as both hosts choose it with --midi: the built-in synthesizer,
// the ALSA sequencer, or none. The choice is read by one parser and opened by one function, so
// the desktop app and zelk-run fall back and report in the same way. (zelk-run's file outputs,
// the Standard MIDI File and the WAV rendering, are its own: midi_outputs.h, synth_midi.h.)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/vm/host.h"

namespace zelk {

class SynthMidiOut;

enum class MidiBackend { kNone, kAlsa, kSynth };

// The backend a word of --midi names ("none", "alsa", "synth"); nothing for any other word.
std::optional<MidiBackend> ParseMidiBackend(std::string_view word);
// What is wrong with a word that names no backend: "--midi must be none, alsa or synth, not "x"".
std::string MidiBackendProblem(std::string_view word);

struct LiveMidi {
  std::unique_ptr<IMidiOut> out;   // null: none chosen, or it could not be had
  SynthMidiOut* synth = nullptr;   // out, when it is the synthesizer (which can silence every note)
  // One line for the user, without a line end: why there is no output, that there is no sound,
  // or where the messages go. Empty when there is nothing to say.
  std::string message;
};

// Opens the chosen output. synth: the synthesizer with soundFont (empty: $ZELK_SOUNDFONT, else
// the system's General MIDI SoundFont); without a SoundFont there is no output, without an audio
// device a silent one. alsa: a sequencer port connected to the first synthesizer port found, or
// waiting for a connection. A missing device never stops a run: the message says what happened.
LiveMidi OpenLiveMidi(MidiBackend backend, const std::string& soundFont);

}  // namespace zelk
