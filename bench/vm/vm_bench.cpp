// Interpreter throughput in VM instructions per second on hand-written code, and the load
// time of a maximal .zkx file (1,048,575 words).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/instructions.h"
#include "common/word.h"
#include "runtime/vm/code.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"

namespace zelk {
namespace {

// Builds one instruction word; Encode takes Rb before Ra, and each field is cut to its width, so a
// frame offset passed as 0xfe or 0xff becomes the low byte of imm16, read as the signed imm8 -2 or
// -1.
int32_t I(Op op, int ra = 0, int rb = 0, int imm16 = 0) {
  return Encode(static_cast<uint8_t>(op), static_cast<uint8_t>(rb), static_cast<uint8_t>(ra),
                static_cast<uint16_t>(imm16));
}
// The address is a word index into the program, as the trailing address comments of each program
// count it.
int32_t J(Op op, int32_t address) { return EncodeAddress(static_cast<uint8_t>(op), address); }

// Stores nothing, so the text channel the host needs costs no memory or time during a run.
class NullMemo : public ITextMemo {
 public:
  int LineCount() const override { return 1; }
  void SetLine(int, std::string_view) override {}
  void AppendLine(std::string_view) override {}
  void Clear() override {}
};

// Frozen at zero, with sleeps that return at once, so no run waits on real time.
class StillClock : public IClock {
 public:
  uint32_t NowMs() override { return 0; }
  void SleepMs(int32_t) override {}
};

// Runs the program's first process slice by slice; each slice ends at the program's THROW.
// The benchmark's argument picks the dispatch: 0 the decoded interpreter, 1 the reference loop.
void RunProgram(benchmark::State& state, const std::vector<int32_t>& words, int32_t dataSize) {
  NullMemo memo;
  cTextChannel text(memo);
  StillClock clock;
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  cJob job(host, nullptr, nullptr);
  job.referenceDispatch = state.range(0) == 1;
  job.CreateProcess(dataSize, 0, nullptr, -1);
  // After a failed load the benchmark is marked skipped, and Google Benchmark does not enter the
  // timing loop below.
  if (!job.LoadProgramWords(words, "").ok()) state.SkipWithError("program did not load");
  cProcess& p = *job.ProcessAt(0);
  p.newborn = false;
  for (auto _ : state) {
    // Each iteration is one slice: the THROW ends it, and the BRA 0 after every program's THROW
    // makes the next slice start the program over, so iterations repeat the same work.
    if (!p.RunSlice(1)) {
      state.SkipWithError("process ended");
      break;
    }
  }
  // instructionsRun adds up over all iterations; kIsRate divides it by the measured time.
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(p.instructionsRun), benchmark::Counter::kIsRate);
}

// R1 += R2; R3 -= 1; R4 ^= ... : a mix of register and immediate calculation in a LOOP.
void BM_ArithmeticLoop(benchmark::State& state) {
  // An instruction whose Rb is 0 takes its B operand from the next word, so LOAD, SUB and AND each
  // fill two words, and LOOP 2 lands on the ADD.
  const std::vector<int32_t> words = {
      I(Op::LOAD, RL), 1000000,                                          // 0
      I(Op::ADD, R1, R2),                                                // 2: loop
      I(Op::SUB, R3), 1,                                                 // 3
      I(Op::MUL, R4, R1),                                                // 5
      I(Op::AND, R4), 0xffff,                                            // 6
      I(Op::SHL, R5, R2),                                                // 8
      I(Op::CMP, R1, R3),                                                // 9
      J(Op::LOOP, 2),                                                    // 10
      I(Op::THROW), J(Op::BRA, 0)};
  RunProgram(state, words, 100);
}
BENCHMARK(BM_ArithmeticLoop)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Recursive Fibonacci with CALL, RETURN, PUSH and POP: fib(R1) -> R2.
void BM_CallRecursion(benchmark::State& state) {
  // PUSH R1 keeps n across the first call and PUSH R2 keeps fib(n - 1) across the second; each
  // push has its pop, so the stack grows only with the recursion depth. fib(24) = 46368 takes
  // 150049 calls.
  const std::vector<int32_t> words = {
      I(Op::LOAD, R1), 24,            // 0
      J(Op::CALL, 5),                 // 2
      I(Op::THROW), J(Op::BRA, 0),    // 3
      I(Op::CMP, R1), 2,              // 5: fib
      J(Op::BLS, 19),                 // 7
      I(Op::PUSH, R1),                // 8
      I(Op::DEC, R1),                 // 9
      J(Op::CALL, 5),                 // 10
      I(Op::POP, R1),                 // 11
      I(Op::PUSH, R2),                // 12
      I(Op::SUB, R1), 2,              // 13
      J(Op::CALL, 5),                 // 15
      I(Op::POP, R3),                 // 16
      I(Op::ADD, R2, R3),             // 17
      I(Op::RETURN),                  // 18
      I(Op::LOAD, R2, R1),            // 19: base
      I(Op::RETURN)};                 // 20
  RunProgram(state, words, 1000);
}
BENCHMARK(BM_CallRecursion)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fills 1000 data words with XSTORE, then sums them with XLOAD.
void BM_ArrayWalk(benchmark::State& state) {
  // XSTORE R1, R1 uses one register for value and index, so the fill writes data[i] = i and the
  // sum leaves 0 + 1 + ... + 999 = 499500 in R2, in about 9000 instructions.
  const std::vector<int32_t> words = {
      I(Op::LOAD, R1), 0,             // 0
      I(Op::LOAD, R4), 1000,          // 2
      I(Op::XSTORE, R1, R1),          // 4: fill
      I(Op::INC, R1),                 // 5
      I(Op::CMP, R1, R4),             // 6
      J(Op::BLS, 4),                  // 7
      I(Op::LOAD, R1), 0,             // 8
      I(Op::LOAD, R2), 0,             // 10
      I(Op::XLOAD, R3, R1),           // 12: sum
      I(Op::ADD, R2, R3),             // 13
      I(Op::INC, R1),                 // 14
      I(Op::CMP, R1, R4),             // 15
      J(Op::BLS, 12),                 // 16
      I(Op::THROW), J(Op::BRA, 0)};   // 17
  RunProgram(state, words, 1000);
}
BENCHMARK(BM_ArrayWalk)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The code `zlc -O` writes for a for loop over locals: s = s + (i & 7) for i below 1,000,000.
void BM_OptimizedLoop(benchmark::State& state) {
  // Offsets 0xfe and 0xff are the signed bytes -2 and -1, so s sits at BP - 2 and i at BP - 1. The
  // BGE skips the loop when it starts at its end; after that the test sits at the bottom. Each run
  // of eight i adds 28, giving s = 3,500,000 from about ten million instructions.
  const std::vector<int32_t> words = {
      I(Op::ENTER, 0, 0, 2),                                  // 0
      I(Op::LOAD, R1), 0, I(Op::STORBP, R1, 0, 0xfe),         // 1: s = 0
      I(Op::LOAD, R1), 0, I(Op::STORBP, R1, 0, 0xff),         // 4: i = 0
      I(Op::LOADBP, R1, 0, 0xff), I(Op::CMP, R1), 1000000,    // 7
      J(Op::BGE, 24),                                         // 10
      I(Op::LOADBP, R1, 0, 0xfe), I(Op::LOADBP, R2, 0, 0xff), // 11: body
      I(Op::AND, R2), 7,                                      // 13
      I(Op::ADD, R1, R2), I(Op::STORBP, R1, 0, 0xfe),         // 15
      I(Op::LOADBP, R1, 0, 0xff), I(Op::ADD, R1), 1,          // 17: step
      I(Op::STORBP, R1, 0, 0xff), I(Op::CMP, R1), 1000000,    // 20: test
      J(Op::BLS, 11),                                         // 23
      I(Op::LEAVE), I(Op::THROW), J(Op::BRA, 0)};             // 24
  RunProgram(state, words, 100);
}
BENCHMARK(BM_OptimizedLoop)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The code `zlc -O` writes for fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), run for n = 20.
void BM_OptimizedCalls(benchmark::State& state) {
  // The argument is pushed before CALL and read at BP + 2, the result comes back in R4, and the
  // POP R6 after each call drops the argument. PUSH R4 keeps fib(n - 1) while fib(n - 2) runs.
  // Both paths end at word 28, setting R4 = R1: n at the base, the sum otherwise. fib(20) = 6765
  // takes 21891 calls.
  const std::vector<int32_t> words = {
      I(Op::LOAD, R1), 20, I(Op::PUSH, R1), J(Op::CALL, 7),   // 0
      I(Op::POP, R6), I(Op::THROW), J(Op::BRA, 0),            // 4
      I(Op::ENTER, 0, 0, 0),                                  // 7: fib
      I(Op::LOADBP, R1, 0, 2), I(Op::CMP, R1), 2,             // 8
      J(Op::BLS, 28),                                         // 11
      I(Op::LOADBP, R1, 0, 2), I(Op::SUB, R1), 1,             // 12
      I(Op::PUSH, R1), J(Op::CALL, 7),                        // 15
      I(Op::POP, R6), I(Op::PUSH, R4),                        // 17
      I(Op::LOADBP, R1, 0, 2), I(Op::SUB, R1), 2,             // 19
      I(Op::PUSH, R1), J(Op::CALL, 7),                        // 22
      I(Op::POP, R6), I(Op::LOAD, R2, R4),                    // 24
      I(Op::POP, R1), I(Op::ADD, R1, R2),                     // 26
      I(Op::LEAVE), I(Op::LOAD, R4, R1), I(Op::RETURN)};      // 28
  RunProgram(state, words, 1000);
}
BENCHMARK(BM_OptimizedCalls)->ArgName("reference")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The maximal program file: ZELK_BENCH_ZKX names it, else one is written to the temp directory.
std::string MaximalFile() {
  // A path named by the variable is used as given, unchecked.
  if (const char* path = std::getenv("ZELK_BENCH_ZKX")) return path;
  std::filesystem::path path = std::filesystem::temp_directory_path() / "zelk_bench_max.zkx";
  // An existing file is reused whatever it holds, so it is written only once.
  if (!std::filesystem::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    // The fixed seed makes the written file the same wherever and whenever it is written.
    std::mt19937 random(1);
    char line[16];
    // Each line is eight hex digits and a newline, 9 bytes, which the 16-byte buffer holds with
    // its terminating zero.
    for (int i = 0; i < cCode::kDefaultCapacity - 1; ++i) {
      std::snprintf(line, sizeof line, "%08X\n", static_cast<unsigned>(random()));
      out << line;
    }
  }
  return path.string();
}

void BM_LoadMaximalFile(benchmark::State& state) {
  const std::string path = MaximalFile();
  cCode code;
  for (auto _ : state) {
    LoadResult r = code.LoadFromFile(path);
    if (!r.ok()) {
      state.SkipWithError(DescribeLoadResult(r).c_str());
      break;
    }
    // Using the count keeps the load from being dropped as unused.
    benchmark::DoNotOptimize(code.Count());
  }
  state.counters["words"] = code.Count();
}
BENCHMARK(BM_LoadMaximalFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelk

BENCHMARK_MAIN();
