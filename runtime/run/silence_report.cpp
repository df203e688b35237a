/*
 * Builds an end-of-run report on silence from the run's observer events: processes left waiting
 * with no message, messages replaced before they were taken, and how many were dropped. Sent
 * messages wait in pending_ together with sender and receiver names resolved at send time. They
 * leave pending_ when they settle or when their receiver ends. Describe takes the list of waiting
 * processes from a fresh snapshot and adds, from waitingSince_, the step in which each began to
 * wait.
 */
#include "runtime/run/silence_report.h"

#include "runtime/run/run_control.h"
#include "runtime/run/run_snapshot.h"

namespace zelk {

std::string SilenceReport::NameOfSlot(int32_t slot) const {
  const cJob* job = control_.Job();
  // Falls back to "#SLOT" when there is no job or the slot was never seen.
  if (job == nullptr || slot < 0 || static_cast<size_t>(slot) >= startOfSlot_.size()) return "#" + std::to_string(slot);
  return ProcessName(ClassOf(*job->code, control_.Map(), startOfSlot_[static_cast<size_t>(slot)]), slot);
}

void SilenceReport::ProcessCreated(const cProcess& process) {
  const auto slot = static_cast<size_t>(process.slot);
  if (startOfSlot_.size() <= slot) {
    // The two vectors grow together, so every index valid in one is valid in the other.
    startOfSlot_.resize(slot + 1);
    waitingSince_.resize(slot + 1);
  }
  startOfSlot_[slot] = process.startAddress;
  // Clears any wait left by an earlier process in a reused slot.
  waitingSince_[slot] = 0;
}

void SilenceReport::TurnEnds(const cProcess& process, bool alive) {
  const auto slot = static_cast<size_t>(process.slot);
  if (!alive && process.MES != 0) pending_.erase(process.pendingMessageId);  // never to be taken
  if (slot >= waitingSince_.size()) return;
  // Waiting with a message already in hand does not count as silence.
  const bool waits = alive && process.waiting && process.MES == 0;
  if (!waits) {
    waitingSince_[slot] = 0;
  } else if (waitingSince_[slot] == 0) {
    // Zero means "not waiting", so the step is stored one-based; stepCount 4 while step 5 runs
    // gives 5. A wait that goes on keeps its first step.
    waitingSince_[slot] = process.job.stepCount + 1;  // the step under way
  }
}

void SilenceReport::MessageSent(const MessageRecord& m) {
  if (m.fate == MessageFate::kDropped) {
    ++droppedCount_;
    return;
  }
  pending_[m.id] = Replaced{m, NameOfSlot(m.sender), NameOfSlot(m.receiver)};
}

void SilenceReport::MessageSettled(const MessageRecord& m) {
  auto sent = pending_.find(m.id);
  if (sent == pending_.end()) return;
  // A kill that takes the place of a message ends its receiver: that is no silence.
  auto by = pending_.find(m.replacedBy);
  // This finds the kill only if the replacing message was sent and is still pending.
  const bool byKill = by != pending_.end() && by->second.message.value == kKillMessage;
  if (m.fate == MessageFate::kReplaced && !byKill) {
    ++replacedCount_;
    // The list is capped at kListedMessages, but the count keeps growing; Describe prints the rest
    // as "and N more".
    if (replaced_.size() < kListedMessages) {
      sent->second.message.fate = m.fate;
      sent->second.message.replacedBy = m.replacedBy;
      replaced_.push_back(sent->second);
    }
  }
  pending_.erase(sent);
}

std::string SilenceReport::Describe() const {
  std::string out;
  const cJob* job = control_.Job();
  std::vector<std::string> waiting;
  if (job != nullptr) {
    const RunSnapshot snapshot = control_.Snapshot();
    for (const ProcessView& p : snapshot.processes) {
      // Only processes waiting with no message are listed.
      if (p.state != ProcessState::kWaiting || p.message != 0) continue;
      std::string line = "  " + ProcessName(p.className, p.slot) + " (RQ " + std::to_string(p.address) + ") waits";
      if (!p.file.empty()) line += " at " + p.file + ":" + std::to_string(p.line) + " in " + p.className + "." + p.method;
      const auto slot = static_cast<size_t>(p.slot);
      if (slot < waitingSince_.size() && waitingSince_[slot] != 0) {
        line += " since step " + std::to_string(waitingSince_[slot]);
      }
      waiting.push_back(line + "\n");
    }
  }
  if (!waiting.empty()) {
    out += std::to_string(waiting.size()) + (waiting.size() == 1 ? " process waits" : " processes wait") +
           " for a message that never came:\n";
    for (const std::string& line : waiting) out += line;
  }
  if (replacedCount_ > 0) {
    out += std::to_string(replacedCount_) +
           (replacedCount_ == 1 ? " message was replaced by a larger one before it was taken:\n"
                                : " messages were replaced by larger ones before they were taken:\n");
    for (const Replaced& r : replaced_) {
      out += "  step " + std::to_string(r.message.step) + ": " + r.sender + " to " + r.receiver + ": " +
             std::to_string(r.message.value) + "\n";
    }
    if (replacedCount_ > static_cast<int64_t>(replaced_.size())) {
      out += "  and " + std::to_string(replacedCount_ - static_cast<int64_t>(replaced_.size())) + " more\n";
    }
  }
  if (droppedCount_ > 0) {
    out += std::to_string(droppedCount_) +
           (droppedCount_ == 1 ? " message was dropped: its receiver held one as large or larger\n"
                               : " messages were dropped: their receivers held ones as large or larger\n");
  }
  return out;
}

}  // namespace zelk
