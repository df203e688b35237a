// What looking at a run costs on a full process table (crowd.zl: 1000 processes, about a
// thousand messages a step): one scheduler step alone, one step with the trace recorded, and a
// snapshot taken and written as text, each between two steps of the same run.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/platform/console_memo.h"
#include "runtime/run/run_control.h"
#include "runtime/run/run_snapshot.h"
#include "runtime/run/run_trace.h"
#include "tests/support/fake_host.h"

namespace zelk {
namespace {

constexpr uint32_t kStepMs = 20;
constexpr int kWarmUpSteps = 5;  // every worker born and in its loop

class Crowd {
 public:
  explicit Crowd(bool traced) : memo_(nullptr, PrintedLines::kDrop), text_(memo_), control_(Host(), "bench") {
    program_ = PrepareProgram(ZELK_SOURCE_DIR "/bench/run/crowd.zl");
    if (traced) {
      trace_ = std::make_unique<RunTrace>(clock_, control_);
      std::string reason;
      trace_->Open("/dev/null", "crowd.zl", &reason);
      control_.SetObserver(trace_.get());
    }
    control_.StartJob(program_, 32);
    control_.BeginRun();
    for (int i = 0; i < kWarmUpSteps; ++i) Step();
  }
  ~Crowd() {
    std::string reason;
    if (trace_) trace_->Finish(&reason);
  }
  void Step() {
    clock_.now += kStepMs;
    control_.RunStep();
  }
  RunControl& Control() { return control_; }

 private:
  cRuntimeHost Host() { return cRuntimeHost{&clock_, &text_}; }
  ManualClock clock_;
  ConsoleMemo memo_;
  cTextChannel text_;
  RunControl control_;
  PreparedProgram program_;
  std::unique_ptr<RunTrace> trace_;
};

void BM_Step(benchmark::State& state) {
  Crowd crowd(false);
  for (auto _ : state) crowd.Step();
  state.counters["processes"] = crowd.Control().Job()->processCount;
}
BENCHMARK(BM_Step)->Unit(benchmark::kMicrosecond);

void BM_StepTraced(benchmark::State& state) {
  Crowd crowd(true);
  for (auto _ : state) crowd.Step();
}
BENCHMARK(BM_StepTraced)->Unit(benchmark::kMicrosecond);

void BM_Snapshot(benchmark::State& state) {
  Crowd crowd(false);
  for (auto _ : state) benchmark::DoNotOptimize(crowd.Control().Snapshot());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_SnapshotText(benchmark::State& state) {
  Crowd crowd(false);
  for (auto _ : state) benchmark::DoNotOptimize(FormatSnapshot(crowd.Control().Snapshot()));
}
BENCHMARK(BM_SnapshotText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelk

BENCHMARK_MAIN();
