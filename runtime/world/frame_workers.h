// TFrameWorkers: a fixed set of helper threads that run the parts of one job alongside the
// calling thread. Each part is chosen by the caller and writes its own data, so the result of a
// job does not depend on how many threads ran it.
#pragma once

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

  // Calls part(k) for k = 0 .. parts-1: part 0 on the calling thread, the others on helpers
  // (parts <= Threads()); returns when every part has returned. Nothing is allocated.
  template <typename Part>
  void Run(int32_t parts, const Part& part) {
    if (parts <= 1 || threads_ <= 1) {
      part(0);
      return;
    }
    RunParts(parts, &part, [](const void* p, int32_t k) { (*static_cast<const Part*>(p))(k); });
  }

 private:
  using TInvoke = void (*)(const void* part, int32_t k);
  void RunParts(int32_t parts, const void* part, TInvoke invoke);
  void Start(int32_t helpers);
  void Stop();
  void Serve(int32_t index);

  int32_t threads_ = 1;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const void* job_ = nullptr;
  TInvoke invoke_ = nullptr;
  int32_t parts_ = 0;
  uint64_t generation_ = 0;
  int32_t pending_ = 0;
  bool stopping_ = false;
};

}  // namespace zelk
