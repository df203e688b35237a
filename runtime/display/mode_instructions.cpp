// Placeholder so the runtime links before the surfaces land; replaced by the real groups.
#include "runtime/display/mode_instructions.h"

namespace zelk {
int ExecuteModeGroup(cProcess&) { return 0; }
int ExecuteGraphicTextGroup(cProcess&) { return 0; }
void ComposeFrame(cJob&, int32_t) {}
}  // namespace zelk
