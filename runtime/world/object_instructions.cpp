// Placeholder so the runtime links before the world lands; replaced by the real groups.
#include "runtime/world/object_instructions.h"

namespace zelk {
int ExecuteMoveGroup(cProcess&, int32_t&) { return 170; }
int ExecuteWholeObjectGroup(cProcess&, int32_t&) { return 221; }
int ExecuteObjectGroup(cProcess&) { return 221; }
int ExecutePositionGroup(cProcess&) { return 221; }
}  // namespace zelk
