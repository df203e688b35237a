// Clocks for a run: the real millisecond counter of the machine, and a virtual clock that a
// reproducible run advances by a fixed amount before every scheduler step.
#pragma once

#include <cstdint>

#include "runtime/vm/host.h"

namespace zelk {

// CLOCK_MONOTONIC in milliseconds, wrapping at 32 bits; SleepMs really sleeps.
class MonotonicClock final : public IClock {
 public:
  uint32_t NowMs() override;
  void SleepMs(int32_t ms) override;
};

// Virtual time: starts at 0 and moves only through Advance. SleepMs does nothing, so a step
// that would wait for the throttle sees exactly the time its host gave it.
class VirtualClock final : public IClock {
 public:
  uint32_t NowMs() override { return now_; }
  void SleepMs(int32_t) override {}
  void Advance(uint32_t ms) { now_ += ms; }  // wraps like the real counter

 private:
  uint32_t now_ = 0;
};

}  // namespace zelk
