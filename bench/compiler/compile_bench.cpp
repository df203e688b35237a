// Compile throughput of zlc's compiler on a generated source of many classes and methods
// with loops, expressions, calls and library calls. Prints source lines per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "compiler/compiler_api.h"
#include "compiler/frontend/compiler.h"

namespace {

// The source_lines counter uses the count GeneratedSource returns, not this figure, so it stays
// right if the template changes.
constexpr int kClasses = 2000;  // 52 lines each: 104,002 source lines

// Every line goes through the lambda, so the count written to `lineCount` (which must not be null)
// is exactly the number of newline-ended lines.
std::string GeneratedSource(int* lineCount) {
  std::string source;
  int lines = 0;
  auto line = [&](const std::string& text) {
    source += text;
    source += '\n';
    ++lines;
  };
  // Util's N bounds the loop and twice is called in every step method, so each class makes library
  // constant and method references.
  line("library Util { final int N = 16; final int T[4] = {1, 2, 3, 4};");
  line("  int twice(int x) { return x + x; } }");
  for (int c = 0; c < kClasses; ++c) {
    std::string name = "C" + std::to_string(c);
    // Every class but C0 extends C0, giving 1999 subclasses of one base.
    line("class " + name + (c > 0 ? " extends C0" : "") + " {");
    line("  volatile int x, y, z; volatile int data[8];");
    // K varies with the class number (0 to 96), and M is a constant expression built from K.
    line("  final int K = " + std::to_string(c % 97) + ", M = K * 2 + 1;");
    for (int m = 0; m < 4; ++m) {
      line("  int step" + std::to_string(m) + "(int a, int b) {");
      line("    volatile int i, s;");
      line("    s = 0;");
      line("    for (i = 0; i < Util.N; i = i + 1) {");
      line("      s = s + data[i & 7] * a - b / (i + 1);");
      line("      if ((s > 1000) | (s < -1000)) s = s / 2 else s = s + K;");
      line("    }");
      line("    while (a > 0) { a = a - 1; if (a == b) break; }");
      line("    switch (b) { case 1: s = s + 1; break; case 2: s = s - 1; default: s = -s; }");
      line("    return s + Util.twice(M);");
      line("  }");
    }
    // Both branches add three lines, which keeps every class at 52 lines; only C0 has INIT and
    // EVENT.
    if (c == 0) {
      line("  int INIT() { NewObject(10, 10); DefPoint(1, 2, 3); x = 0; }");
      line("  int RUN() { RotHead(100, 720); x = step0(x, 1) + sqrt(y); Number(x); }");
      line("  int EVENT() { y = Random(10); }");
    } else {
      line("  int RUN() { x = step1(x, 2); Forward(100, x); Number(step3(y, z)); }");
      line("  int helper() { return atan(x, y) + sin(z) * cos(x); }");
      line("  int other() { data[1] = data[2] + y; }");
    }
    line("  int tail() { y = y + 1; }");
    line("}");
  }
  *lineCount = lines;
  return source;
}

// state.range(0): 1 compiles with the optimizing code generator (zlc -O).
void BM_CompileGeneratedSource(benchmark::State& state) {
  int lines = 0;
  // The source is built once, outside the timed loop, so only compiling is measured.
  const std::string source = GeneratedSource(&lines);
  const zelk::CompileOptions options{state.range(0) != 0};
  for (auto _ : state) {
    zelk::CompileOutcome outcome = zelk::CompileTextToText(source, {}, options);
    if (!outcome.ok()) {
      // On failure the run stops with the compiler's diagnostics, and the counters reflect only
      // the iterations done.
      state.SkipWithError(outcome.diagnostics.c_str());
      break;
    }
    benchmark::DoNotOptimize(outcome.assembly.data());
    // Overwritten each iteration, so it reports the size of the last compile's assembly.
    state.counters["assembly_bytes"] = static_cast<double>(outcome.assembly.size());
  }
  state.counters["source_lines"] = lines;
  // kIsRate divides by elapsed time: 104,002 lines over 10 iterations in 2 s gives 520,010 lines
  // per second.
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CompileGeneratedSource)->ArgName("optimize")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The zlc path: the source read from a file, the assembly written to a file (/dev/null).
void BM_CompileFileToFile(benchmark::State& state) {
  int lines = 0;
  std::filesystem::path path = std::filesystem::temp_directory_path() / "zelk_compile_bench.zl";
  {
    std::ofstream out(path, std::ios::binary);
    out << GeneratedSource(&lines);
  }
  for (auto _ : state) {
    // A fresh sink and compiler each iteration, so no state carries over and their construction is
    // timed with the compile.
    zelk::DiagnosticSink diagnostics;
    zelk::Compiler compiler(zelk::SourceFiles(), diagnostics);
    if (compiler.Compile(path.string(), "/dev/null") != zelk::CompileStatus::Ok) {
      state.SkipWithError(diagnostics.Text().c_str());
      break;
    }
  }
  // Reached after an error as well, so the temporary source never outlives the run.
  std::filesystem::remove(path);
  state.counters["source_lines"] = lines;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CompileFileToFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
