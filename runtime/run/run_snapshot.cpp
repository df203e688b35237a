#include "runtime/run/run_snapshot.h"

#include <algorithm>

#include "common/instructions.h"
#include "common/source_map.h"
#include "runtime/world/geometry.h"
#include "runtime/world/render.h"
#include "runtime/world/space.h"

namespace zelk {
namespace {

constexpr uint16_t kPauseGroup = 0;         // NOOP: a Pause in progress
constexpr uint16_t kFirstMotionGroup = 10;  // groups 10 and 11: timed motions

// Where a process's own code begins: a class's code starts with calls of its INIT and RUN,
// and the first process starts at a branch to main's.
int32_t EntryOf(const cCode& code, int32_t address) {
  for (int hop = 0; hop < 2; ++hop) {
    const int32_t word = code.Word(address);
    const auto op = static_cast<Op>(static_cast<uint32_t>(word) >> 24);
    if (op != Op::BRA && op != Op::CALL) break;
    address = word & 0xffffff;
  }
  return address;
}

// The class of a process is the owner of its INIT. A process that has run stands just past the
// instruction it ran last (a Wait, a Pause, the yield that ended its turn): that instruction's
// line is where it is; a new one stands at the start of its INIT.
void NameOf(const cCode& code, const SourceMap* map, int32_t startAddress, int32_t pc, bool started,
            ProcessView& view) {
  if (map == nullptr) return;
  if (const SourcePlace* start = map->Find(EntryOf(code, startAddress))) view.className = start->owner;
  const SourcePlace* here = map->Find(started ? std::max(pc - 1, 0) : EntryOf(code, pc));
  if (here != nullptr) {
    view.method = here->method;
    view.file = here->file;
    view.line = here->line;
  }
}

ProcessView ViewOf(const cProcess& p, const SourceMap* map) {
  ProcessView view;
  view.slot = p.slot;
  view.address = p.registers[1];
  view.message = p.MES;
  view.objectNumber = p.objectNumber;
  if (p.object != nullptr) view.position = p.object->Axis.Position;
  view.stepInstructions = p.stepInstructions;
  view.pc = p.PC;
  view.registers = p.registers;
  // New: it has not run an instruction yet (a step passes over a process in the step it is
  // born in, or in the next when a later slot made it).
  const bool started = !p.newborn && (p.PC != p.startAddress || p.instructionsRun > 0);
  if (!started) {
    view.state = ProcessState::kNew;
  } else if (p.waiting) {
    view.state = ProcessState::kWaiting;
  } else if (p.remaining > 0 && p.group == kPauseGroup) {
    view.state = ProcessState::kPausing;
    view.msLeft = p.remaining;
  } else if (p.remaining > 0 && p.group >= kFirstMotionGroup) {
    view.state = ProcessState::kMoving;
    view.msLeft = p.remaining;
  }
  NameOf(p.code, map, p.startAddress, p.PC, started, view);
  return view;
}

std::string Place(const ProcessView& p) {
  return p.file.empty() ? std::string("-") : p.file + ":" + std::to_string(p.line);
}

std::string OrDash(const std::string& text) { return text.empty() ? std::string("-") : text; }

}  // namespace

std::string ClassOf(const cCode& code, const SourceMap* sourceMap, int32_t startAddress) {
  if (sourceMap == nullptr) return {};
  const SourcePlace* start = sourceMap->Find(EntryOf(code, startAddress));
  return start != nullptr ? start->owner : std::string();
}

RunSnapshot TakeSnapshot(const cJob& job, const SourceMap* sourceMap, int64_t timeMs) {
  RunSnapshot s;
  s.step = job.stepCount;
  s.timeMs = timeMs;
  s.processCount = job.processCount;
  if (job.world != nullptr) {
    s.objectCount = job.world->ObjectCount();
    s.polygonsDrawn = job.world->Renderer().DrawCount();
  }
  s.messagesHandled = job.MessagesHandled();
  s.processes.reserve(static_cast<size_t>(job.processCount) + job.EndedInLastStep().size());
  for (int32_t slot = 0; slot < job.capacity; ++slot) {
    if (const cProcess* p = job.ProcessAt(slot)) s.processes.push_back(ViewOf(*p, sourceMap));
  }
  for (const EndedProcess& e : job.EndedInLastStep()) {
    ProcessView view;
    view.slot = e.slot;
    view.state = ProcessState::kEnded;
    view.pc = e.pc;
    view.stepInstructions = e.stepInstructions;
    NameOf(*job.code, sourceMap, e.startAddress, e.pc, true, view);
    s.processes.push_back(std::move(view));
  }
  s.messages = job.RecentMessages();
  return s;
}

std::string DescribeState(const ProcessView& p) {
  switch (p.state) {
    case ProcessState::kNew: return "new";
    case ProcessState::kReady: return "ready";
    case ProcessState::kPausing: return "pausing " + std::to_string(p.msLeft);
    case ProcessState::kMoving: return "moving " + std::to_string(p.msLeft);
    case ProcessState::kWaiting: return "waiting";
    case ProcessState::kEnded: return "ended";
  }
  return "ready";
}

std::string DescribeFate(const MessageRecord& m) {
  switch (m.fate) {
    case MessageFate::kPending: return "pending";
    case MessageFate::kDelivered: return "delivered";
    case MessageFate::kReplaced: return "replaced by " + std::to_string(m.replacedBy);
    case MessageFate::kDropped: return "dropped";
  }
  return "pending";
}

std::string ProcessName(const std::string& className, int32_t slot) {
  return (className.empty() ? std::string() : className + " ") + "#" + std::to_string(slot);
}

std::string FormatSnapshot(const RunSnapshot& s) {
  std::string out = "zelk-snapshot 1\n";
  out += "step " + std::to_string(s.step) + " time " + std::to_string(s.timeMs) + " processes " +
         std::to_string(s.processCount) + " objects " + std::to_string(s.objectCount) + " polygons " +
         std::to_string(s.polygonsDrawn) + " messages " + std::to_string(s.messagesHandled) + "\n";
  for (const ProcessView& p : s.processes) {
    out += "process " + std::to_string(p.slot) + " class " + OrDash(p.className) + " method " + OrDash(p.method) +
           " state " + DescribeState(p) + " rq " + std::to_string(p.address) + " message " +
           std::to_string(p.message) + " object ";
    if (p.objectNumber < 0 || p.state == ProcessState::kEnded) {
      out += "-";
    } else {
      out += std::to_string(p.objectNumber) + " at " + std::to_string(p.position.x) + " " +
             std::to_string(p.position.y) + " " + std::to_string(p.position.z);
    }
    out += " instructions " + std::to_string(p.stepInstructions) + " place " + Place(p) + "\n";
  }
  for (const MessageRecord& m : s.messages) {
    out += "message " + std::to_string(m.id) + " step " + std::to_string(m.step) + " from " +
           std::to_string(m.sender) + " to " + std::to_string(m.receiver) + " value " + std::to_string(m.value) +
           " " + DescribeFate(m) + "\n";
  }
  return out;
}

}  // namespace zelk
