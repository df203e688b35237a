// RunSnapshot: the state of a run between two steps, as plain data for tools that show it (the
// desktop app's process window, zelk-run's reports, a browser page): every live process with
// its class, method, state, address, pending message, object and source line, the processes
// that ended in the last step, and the job's last messages. Nothing is kept while nobody asks:
// TakeSnapshot reads the job as it stands.
//
// The text form (FormatSnapshot), one record a line, fields separated by single spaces:
//   zelk-snapshot 1
//   step S time MS processes N objects O polygons P messages M
//   process SLOT class C method M state STATE rq A message V object OBJ instructions I place PLACE
//   message ID step S from SLOT to SLOT value V FATE
// STATE is "new", "ready", "pausing MS", "moving MS", "waiting" or "ended"; OBJ is "-" without
// an object, else its number and "at X Y Z" (its position, relative to its parent for a child);
// PLACE is "FILE:LINE" (last on the line: a file name may hold spaces) or "-" without a source
// map; C and M are "-" where the map says nothing. FATE is "pending", "delivered", "replaced by
// ID" or "dropped". Processes come in slot order, messages oldest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/vm/job.h"
#include "runtime/world/vector_math.h"

namespace zelk {

class SourceMap;

enum class ProcessState { kNew, kReady, kPausing, kMoving, kWaiting, kEnded };

struct ProcessView {
  int32_t slot = -1;
  std::string className;  // the owner of its start address in the source map; empty: unknown
  std::string method;     // INIT, RUN, EVENT or a method's name; empty: unknown
  ProcessState state = ProcessState::kReady;
  int32_t msLeft = 0;     // kPausing, kMoving: the time left of the Pause or the motion
  int32_t address = 0;    // RQ
  int32_t message = 0;    // MES: the message waiting for it, 0 for none
  int32_t objectNumber = -1;
  TIntVec3 position;      // of its object
  int64_t stepInstructions = 0;  // instructions run in its turn of the last step
  int32_t pc = 0;
  std::string file;       // its current source line; empty file: unknown
  int line = 0;
  std::array<int32_t, 16> registers{};
};

struct RunSnapshot {
  int64_t step = 0;       // steps done
  int64_t timeMs = 0;     // on the run's clock since the run began
  int32_t processCount = 0;  // live processes
  int32_t objectCount = 0;
  int32_t polygonsDrawn = 0;  // in the last frame
  int64_t messagesHandled = 0;  // messages sent since the run began
  std::vector<ProcessView> processes;  // live ones, then those that ended in the last step
  std::vector<MessageRecord> messages;  // the last ones, oldest first
};

// sourceMap may be null; startMs: the run clock's reading when the run began.
RunSnapshot TakeSnapshot(const cJob& job, const SourceMap* sourceMap, int64_t timeMs);
std::string FormatSnapshot(const RunSnapshot& snapshot);
// "ready", "pausing 35", ...: the STATE field of the text form.
std::string DescribeState(const ProcessView& process);
std::string DescribeFate(const MessageRecord& message);
// The class of a process that started at startAddress (the owner of its INIT in the source
// map); empty without a map or where the map says nothing.
std::string ClassOf(const cCode& code, const SourceMap* sourceMap, int32_t startAddress);
// The name a tool shows for a process: "CLASS #SLOT" ("#SLOT" alone without a class).
std::string ProcessName(const std::string& className, int32_t slot);

}  // namespace zelk
