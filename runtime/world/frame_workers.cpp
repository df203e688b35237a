#include "runtime/world/frame_workers.h"

#include <algorithm>

namespace zelk {

TFrameWorkers::~TFrameWorkers() { Stop(); }

void TFrameWorkers::SetThreads(int32_t threads) {
  threads = std::clamp(threads, 1, kMaxThreads);
  if (threads == threads_) return;
  Stop();
  threads_ = threads;
}

void TFrameWorkers::Start(int32_t helpers) {
  stopping_ = false;
  for (int32_t i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { Serve(i + 1); });
}

void TFrameWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

void TFrameWorkers::RunParts(int32_t parts, const void* part, TInvoke invoke) {
  parts = std::clamp(parts, 1, threads_);
  if (parts == 1) {
    invoke(part, 0);
    return;
  }
  if (helpers_.empty()) Start(threads_ - 1);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = part;
    invoke_ = invoke;
    parts_ = parts;
    pending_ = parts - 1;
    ++generation_;
  }
  wake_.notify_all();
  invoke(part, 0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
}

// Helper `index` (1-based) runs part `index` of every job that has that many parts.
void TFrameWorkers::Serve(int32_t index) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (index >= parts_) continue;
    const void* job = job_;
    const TInvoke invoke = invoke_;
    lock.unlock();
    invoke(job, index);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace zelk
