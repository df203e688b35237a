/*
 * Runs one job split into numbered parts on the calling thread plus threads_ - 1 helper threads.
 * RunParts publishes the job by storing a new generation, the part count and an optional sleep
 * flag in state_, then takes parts itself as thread 0. Each thread in Work claims untaken parts by
 * setting their bit in state_ with a compare-exchange, and counts each finished part in finished_.
 * Helpers in Serve spin briefly, then sleep on wake_ until a newer generation, Stop or Alert. The
 * caller spins, then waits on done_ until every part has returned.
 */
#include "runtime/world/frame_workers.h"

#include <algorithm>
#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelk {

namespace {

// State bit that tells helpers to go to sleep after this job rather than spin for the next.
constexpr uint64_t kSleepAfter = uint64_t{1} << 16;

// state_ holds the generation in bits 32-63 and the part count in bits 8-15; each claimed part k
// sets bit k.
uint32_t GenerationOf(uint64_t state) { return static_cast<uint32_t>(state >> 32); }
int32_t PartsOf(uint64_t state) { return static_cast<int32_t>((state >> 8) & 0xff); }

void Pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

}  // namespace

TFrameWorkers::~TFrameWorkers() { Stop(); }

void TFrameWorkers::SetThreads(int32_t threads) {
  threads = std::clamp(threads, 1, kMaxThreads);
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  threads = 1;  // WebAssembly without threads: the caller does every part itself
#endif
  // A changed count stops the helpers; the next RunParts starts threads_ - 1 new ones.
  if (threads == threads_) return;
  Stop();
  threads_ = threads;
}

void TFrameWorkers::Start(int32_t helpers) {
  // Cleared so that helpers started after a Stop do not exit at once.
  stopping_.store(false, std::memory_order_relaxed);
  for (int32_t i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { Serve(i + 1); });
}

void TFrameWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a helper between its predicate check and its wait still gets the
    // notification.
    stopping_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

template <typename Done>
bool TFrameWorkers::SpinUntil(const Done& done) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (uint32_t i = 1;; ++i) {
    if (done()) return true;
    Pause();
    // The clock is read only every 64 rounds to keep each round cheap.
    if (i % 64 == 0) {
      if (Clock::now() - start > std::chrono::nanoseconds(kSpinNanoseconds)) return false;
      std::this_thread::yield();  // a preempted peer on this core runs first
    }
  }
}

void TFrameWorkers::RunParts(int32_t parts, const void* part, TInvoke invoke, TAfter after) {
  parts = std::clamp(parts, 1, kMaxThreads);
  if (helpers_.empty()) Start(threads_ - 1);
  // Every part of the previous job has returned, so no helper reads job_ or invoke_ now.
  job_ = part;
  invoke_ = invoke;
  finished_.store(0, std::memory_order_relaxed);
  const uint64_t generation = GenerationOf(state_.load(std::memory_order_relaxed)) + 1u;
  // The release store publishes job_, invoke_ and the reset finished_ to any helper that acquires
  // the new state.
  state_.store(generation << 32 | (after == TAfter::kSleep ? kSleepAfter : 0) | static_cast<uint64_t>(parts) << 8,
               std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sleepers_ > 0) wake_.notify_all();
  }
  // The caller works as thread 0 and takes parts like any helper.
  Work(0);
  if (SpinUntil([&] { return finished_.load(std::memory_order_acquire) == parts; })) return;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == parts; });
}

uint64_t TFrameWorkers::Work(int32_t t) {
  for (;;) {
    uint64_t state = state_.load(std::memory_order_acquire);
    const int32_t parts = PartsOf(state);
    const uint64_t all = (uint64_t{1} << parts) - 1;
    if ((state & all) == all) return state;
    // The first untaken part of this thread's share, else the last untaken part of all.
    const int32_t first = static_cast<int32_t>(int64_t{parts} * t / threads_);
    const int32_t end = static_cast<int32_t>(int64_t{parts} * (t + 1) / threads_);
    int32_t k = first;
    while (k < end && (state & (uint64_t{1} << k)) != 0) ++k;
    if (k == end) {
      k = parts - 1;
      while ((state & (uint64_t{1} << k)) != 0) --k;
    }
    if (!state_.compare_exchange_weak(state, state | uint64_t{1} << k, std::memory_order_acq_rel,
                                      std::memory_order_relaxed))
      continue;  // taken meanwhile, or a new job
    invoke_(job_, k);
    // Only helpers notify; thread 0 is the caller, which checks finished_ itself after Work
    // returns.
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts && t != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

void TFrameWorkers::Alert() {
  if (helpers_.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (sleepers_ == 0) return;
  ++alerts_;
  wake_.notify_all();
}

// Helper t takes parts of every job published after the last one it has seen through.
void TFrameWorkers::Serve(int32_t t) {
  // Generations start at 1 with the first job, so seen = 0 makes that job fresh.
  uint32_t seen = 0;
  bool spin = true;
  auto fresh = [&] { return GenerationOf(state_.load(std::memory_order_acquire)) != seen; };
  auto stop = [&] { return stopping_.load(std::memory_order_relaxed); };
  for (;;) {
    if (!spin || !SpinUntil([&] { return fresh() || stop(); })) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleepers_;
      const uint32_t alerts = alerts_;
      // A changed alerts_ wakes the helper without a job, so that it spins ready for the next one.
      wake_.wait(lock, [&] { return fresh() || stop() || alerts_ != alerts; });
      --sleepers_;
      spin = true;
      if (!fresh() && !stop()) continue;  // alerted: spin for the job
    }
    if (stop()) return;
    const uint64_t state = Work(t);
    seen = GenerationOf(state);
    // After a job published with kSleepAfter, the helper goes straight to sleep instead of
    // spinning.
    spin = (state & kSleepAfter) == 0;
  }
}

}  // namespace zelk
