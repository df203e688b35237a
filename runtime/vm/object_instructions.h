// Instruction groups 10 (timed move and rotate), 11 (motion of the whole object),
// 12 (object construction) and 13 (position and queries). Each executes the process's
// current decoded instruction and returns a run-time error code, 0 when it completed.
// budget is the milliseconds the process may still use in this step (timed instructions).
#pragma once

#include <cstdint>

namespace zelk {

class cProcess;

int ExecuteMoveGroup(cProcess& p, int32_t& budget);
int ExecuteWholeObjectGroup(cProcess& p, int32_t& budget);
int ExecuteObjectGroup(cProcess& p);
int ExecutePositionGroup(cProcess& p);

}  // namespace zelk
