// Minimal host pieces for tests and benchmarks that run a job: clocks that only move when
// told to, and a text window that keeps nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/vm/host.h"

namespace zelk {

// Always reads 0; sleeping does not move it.
class StillClock : public IClock {
 public:
  uint32_t NowMs() override { return 0; }
  void SleepMs(int32_t) override {}
};

// Reads now, which the caller advances; sleeping advances it too, as real time would.
class ManualClock : public IClock {
 public:
  uint32_t NowMs() override { return now; }
  void SleepMs(int32_t ms) override { now += static_cast<uint32_t>(ms); }
  uint32_t now = 0;
};

// A text window that drops everything written to it.
class NullMemo : public ITextMemo {
 public:
  int LineCount() const override { return 0; }
  void SetLine(int, std::string_view) override {}
  void AppendLine(std::string_view) override {}
  void Clear() override {}
};

}  // namespace zelk
