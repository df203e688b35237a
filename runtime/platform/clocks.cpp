/*
 * The real clock reads CLOCK_MONOTONIC and truncates it to milliseconds, keeping the low 32 bits,
 * while SleepMs resumes with the remaining time after a signal interrupts it.
 */
#include "runtime/platform/clocks.h"

#include <cerrno>
#include <ctime>

namespace zelk {

uint32_t MonotonicClock::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void MonotonicClock::SleepMs(int32_t ms) {
  if (ms <= 0) return;
  timespec request{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  timespec left{};
  while (nanosleep(&request, &left) != 0 && errno == EINTR) request = left;
}

}  // namespace zelk
