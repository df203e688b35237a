// Hands what a step does to several observers (a trace and the silence report of one run).
#pragma once

#include <vector>

#include "runtime/vm/job.h"

namespace zelk {

// Passes each run event on to every added observer, in the order they were added. It holds raw
// pointers and deletes none, so each observer must outlive the calls made through this object.
class RunObservers final : public IRunObserver {
 public:
  // Nothing checks for null or duplicates: an observer added twice gets every event twice.
  void Add(IRunObserver* observer) { observers_.push_back(observer); }
  bool Empty() const { return observers_.empty(); }

  void ProcessCreated(const cProcess& p) override {
    for (IRunObserver* o : observers_) o->ProcessCreated(p);
  }
  void TurnBegins(const cProcess& p) override {
    for (IRunObserver* o : observers_) o->TurnBegins(p);
  }
  void TurnEnds(const cProcess& p, bool alive) override {
    for (IRunObserver* o : observers_) o->TurnEnds(p, alive);
  }
  void MessageSent(const MessageRecord& m) override {
    for (IRunObserver* o : observers_) o->MessageSent(m);
  }
  void MessageSettled(const MessageRecord& m) override {
    for (IRunObserver* o : observers_) o->MessageSettled(m);
  }
  void StepEnds() override {
    for (IRunObserver* o : observers_) o->StepEnds();
  }

 private:
  std::vector<IRunObserver*> observers_;
};

}  // namespace zelk
