// SilenceReport: why a run fell silent. Kept while the run goes, told at its end: the processes
// still waiting for a message that never came (where they wait and since which step) and the
// messages that were replaced by a larger one before their receiver took them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/vm/job.h"

namespace zelk {

class RunControl;

class SilenceReport final : public IRunObserver {
 public:
  // Replaced messages listed one by one at most; the rest are counted.
  static constexpr size_t kListedMessages = 20;

  explicit SilenceReport(const RunControl& control) : control_(control) {}

  // The report on the run as it stands, lines ending in "\n"; "" when nothing is silent.
  std::string Describe() const;

  void ProcessCreated(const cProcess& process) override;
  void TurnBegins(const cProcess&) override {}
  void TurnEnds(const cProcess& process, bool alive) override;
  void MessageSent(const MessageRecord& message) override;
  void MessageSettled(const MessageRecord& message) override;
  void StepEnds() override {}

 private:
  struct Replaced {
    MessageRecord message;
    std::string sender, receiver;  // process names when it was sent
  };
  std::string NameOfSlot(int32_t slot) const;

  const RunControl& control_;
  // The start address of the process in each slot: names are looked up when needed, as the
  // first process is made before the program is loaded.
  std::vector<int32_t> startOfSlot_;
  std::vector<int64_t> waitingSince_;  // the step each slot's process began to wait in; 0: none
  std::vector<Replaced> replaced_;
  int64_t replacedCount_ = 0;
  int64_t droppedCount_ = 0;
  std::unordered_map<int64_t, Replaced> pending_;  // the sends not yet settled, by id
};

}  // namespace zelk
