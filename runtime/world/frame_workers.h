// TFrameWorkers: a fixed set of helper threads that run the parts of one job alongside the
// calling thread. Each part is chosen by the caller and writes its own data, so the result of a
// job does not depend on how many threads ran it, nor on which thread ran which part.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk {

class TFrameWorkers {
 public:
  TFrameWorkers() = default;
  ~TFrameWorkers();
  TFrameWorkers(const TFrameWorkers&) = delete;
  TFrameWorkers& operator=(const TFrameWorkers&) = delete;

  // Threads for a job, the caller's included (1 .. kMaxThreads). Helpers start on first use.
  void SetThreads(int32_t threads);
  int32_t Threads() const { return threads_; }
  static constexpr int32_t kMaxThreads = 8;

  // Calls part(k) once for each k = 0 .. parts-1 (parts <= kMaxThreads) and returns when every
  // call has returned. Thread t first runs its own contiguous share of the parts (the caller's
  // is the first), the same share job after job so that a part's data stays in one thread's
  // cache; a thread that runs out takes the parts nobody has started, so a helper that wakes
  // late (the machine is busy) delays the job by at most the parts it has begun. Nothing is
  // allocated.
  // What the helpers do after a job: spin for the next one (it follows soon), or sleep at once
  // (the caller has long serial work ahead and calls Alert before the next job).
  enum class TAfter { kSpin, kSleep };
  template <typename Part>
  void Run(int32_t parts, const Part& part, TAfter after = TAfter::kSpin) {
    if (parts <= 1 || threads_ <= 1) {
      for (int32_t k = 0; k < parts; ++k) part(k);
      return;
    }
    RunParts(parts, &part, [](const void* p, int32_t k) { (*static_cast<const Part*>(p))(k); }, after);
  }

  // Wakes sleeping helpers ahead of a job the caller is about to hand out, so that they are
  // spinning (for at most the spin time) rather than asleep when it comes.
  void Alert();

 private:
  using TInvoke = void (*)(const void* part, int32_t k);
  // A helper that finds no job spins this long before it sleeps, and the caller spins as long
  // for the last part before it sleeps: a frame's jobs follow each other within about this
  // time, and waking a sleeping thread costs tens to hundreds of microseconds.
  static constexpr int64_t kSpinNanoseconds = 100'000;

  void RunParts(int32_t parts, const void* part, TInvoke invoke, TAfter after);
  // Runs thread t's share of the current job, then any part not yet taken, until every part is
  // taken; returns the job's state word.
  uint64_t Work(int32_t t);
  // Spins until done() holds (true) or kSpinNanoseconds have passed (false).
  template <typename Done>
  static bool SpinUntil(const Done& done);
  void Start(int32_t helpers);
  void Stop();
  void Serve(int32_t index);

  int32_t threads_ = 1;
  std::vector<std::thread> helpers_;
  // The current job in one word: its generation (high 32 bits), whether helpers sleep after it
  // (bit 16), its number of parts (bits 8 to 15) and the parts taken (bit k: part k), so that
  // a part is only ever taken for the job that is current. The caller writes job_ and invoke_,
  // then publishes the word with a release store; they are read only after a part has been
  // taken.
  alignas(64) std::atomic<uint64_t> state_{0};
  std::atomic<int32_t> finished_{0};  // parts of the current job that have returned
  std::atomic<bool> stopping_{false};
  const void* job_ = nullptr;
  TInvoke invoke_ = nullptr;
  alignas(64) std::mutex mutex_;
  std::condition_variable wake_, done_;
  int32_t sleepers_ = 0;  // helpers waiting on wake_ (under mutex_)
  uint32_t alerts_ = 0;   // calls of Alert that found sleepers (under mutex_)
};

}  // namespace zelk
