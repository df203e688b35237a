// Builds without ALSA: no sequencer output.
#include "runtime/platform/midi_outputs.h"

namespace zelk {

std::unique_ptr<IMidiOut> OpenAlsaMidiOut(std::string* message) {
  if (message != nullptr) *message = "this build has no ALSA sequencer support";
  return nullptr;
}

}  // namespace zelk
