// RunTrace: records a run as a trace file in the Trace Event Format (JSON: an object with
// "traceEvents"), which trace viewers open. One track per process, named "CLASS #SLOT"; a slice
// for each turn in which a process did something (ran instructions, woke, took a message or
// ended); a flow arrow from the sender's turn to the receiver's for every message delivered
// (ph "s" and "f" with the message's id); instant events where a message was replaced or
// dropped, where a process was created or ended, and for a run-time error with its source line.
//
// Times are on the run's clock in microseconds since the run began. The clock counts whole
// milliseconds, so the turns of one step are laid out one after another in slot order over
// the step's time (at least one millisecond), each as long as its share of the step's
// instructions: with a virtual clock two runs give the same file.
//
// The file is written as the run goes (the events of each step when it ends) to a temporary
// file that Finish completes and puts in place; Finish may come from another thread while a step
// is under way (a watchdog): the unfinished step is then left out.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/atomic_file.h"
#include "runtime/vm/host.h"
#include "runtime/vm/job.h"

namespace zelk {

class RunControl;

class RunTrace final : public IRunObserver {
 public:
  // clock: the run's clock; control: the run whose job and source map name the processes.
  RunTrace(IClock& clock, const RunControl& control);
  // Creates the temporary file and writes the start; false with the reason when it cannot.
  bool Open(const std::string& path, const std::string& programName, std::string* reason);
  // Writes the end and puts the file in place; false with the reason when any write failed.
  // Later events are ignored.
  bool Finish(std::string* reason);

  void ProcessCreated(const cProcess& process) override;
  void TurnBegins(const cProcess& process) override;
  void TurnEnds(const cProcess& process, bool alive) override;
  void MessageSent(const MessageRecord& message) override;
  void MessageSettled(const MessageRecord& message) override;
  void StepEnds() override;

 private:
  // One turn of the step under way.
  struct Turn {
    int64_t track = 0;
    int64_t instructions = 0;
    bool kept = false;  // something happened in it
    int64_t startNs = 0, lengthNs = 0;  // laid out at the step's end
  };
  // An event of the step under way, placed in a turn (or, outside turns, at the step's start).
  struct Event {
    enum class Kind { kFlowStart, kFlowEnd, kInstant } kind;
    int32_t turn = -1;  // index into turns_, -1 for none
    int64_t atNs = -1;  // a time already known (a flow start in an earlier step), else -1
    int64_t track = 0;
    int64_t id = 0;
    std::string name;
    std::string args;  // JSON members, without braces
  };
  // Where a pending message was sent from, until it is delivered.
  struct Send {
    int64_t track;
    int64_t atNs;  // -1 while its step is under way: then turn says where
    int32_t turn;
  };

  int64_t TrackOfSlot(int32_t slot) const;
  int32_t CurrentTurn() const;
  void Add(Event event);
  void Flush(int64_t stepStartNs, int64_t stepEndNs);
  int64_t NowNs() const;

  IClock& clock_;
  const RunControl& control_;
  std::mutex mutex_;  // the file, against a Finish from another thread
  AtomicFile file_;
  bool open_ = false;
  bool first_ = true;  // no event written yet
  std::vector<int64_t> trackOfSlot_;  // the track of the process in each slot
  int64_t nextTrack_ = 1;
  // Tracks not named yet, with the slot and start address of their process: the first process
  // is made before the program is loaded, so names are looked up when a step ends.
  struct Unnamed {
    int64_t track;
    int32_t slot;
    int32_t startAddress;
  };
  std::vector<Unnamed> unnamed_;
  std::vector<Turn> turns_;
  int32_t openTurn_ = -1;  // the turn under way
  bool wasWaiting_ = false;
  int32_t errorBefore_ = 0;
  std::vector<Event> events_;
  std::unordered_map<int64_t, Send> sends_;
  int64_t stepStartNs_ = -1;
};

}  // namespace zelk
