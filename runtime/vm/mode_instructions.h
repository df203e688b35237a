// Instruction groups 8 (display mode, background, zoom, wireframe, light switches) and
// 14 (graphic text grid and lines), and the composition of one frame. The group functions
// return a run-time error code, 0 when the instruction completed.
#pragma once

#include <cstdint>

namespace zelk {

class cProcess;
class cJob;

int ExecuteModeGroup(cProcess& p);
int ExecuteGraphicTextGroup(cProcess& p);

// One frame while the job is in graphic mode: world RunFrame, graphic lines, graphic text,
// Present.
void ComposeFrame(cJob& job, int32_t elapsedMs);

}  // namespace zelk
