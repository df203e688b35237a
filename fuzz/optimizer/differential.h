// Compiles one source program with the default and the -O code generator, runs both for a
// few steps and returns their transcripts (the text window's lines, the run-time error report
// included) for comparison. The report's Instruction, PC, SP and R1-R6 lines are masked: the
// -O code does not keep them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembler.h"
#include "compiler/compiler_api.h"
#include "runtime/vm/job.h"
#include "runtime/vm/text_channel.h"

namespace zelk::fuzz {

class RecordingMemo : public ITextMemo {
 public:
  int LineCount() const override { return static_cast<int>(lines.size()); }
  void SetLine(int index, std::string_view text) override {
    if (index >= 0 && index < LineCount()) lines[static_cast<size_t>(index)] = text;
  }
  void AppendLine(std::string_view text) override { lines.emplace_back(text); }
  void Clear() override { lines.clear(); }
  std::vector<std::string> lines;
};

class TickClock : public IClock {
 public:
  uint32_t NowMs() override { return now; }
  void SleepMs(int32_t ms) override { now += static_cast<uint32_t>(ms); }
  uint32_t now = 0;
};

struct RunResult {
  bool compiled = false;  // compiled and assembled
  bool loaded = false;    // and the words fit in the code image
  std::string diagnostics;
  std::string assembly;
  std::string transcript;
};

inline std::string MaskRegisterLine(const std::string& line) {
  static const char* const kMasked[] = {" Instruction  :", "   PC  :", "   SP  :", "   R1 :", "   R2 :",
                                        "   R3 :", "   R4 :", "   R5 :", "   R6 :"};
  for (const char* prefix : kMasked) {
    if (line.rfind(prefix, 0) == 0) return prefix;
  }
  return line;
}

// Words of the code image for generated programs: far more than they need. The job's default
// image (4 MB) is cleared for every run, which cost the fuzz target more than compiling and
// running.
inline constexpr int32_t kGeneratedCodeCapacity = 1 << 16;

inline RunResult CompileAndRun(const std::string& source, bool optimize, int steps = 3,
                               int32_t codeCapacity = cCode::kDefaultCapacity) {
  RunResult result;
  CompileOptions options;
  options.optimize = optimize;
  CompileOutcome outcome = CompileTextToText(source, {}, options);
  result.diagnostics = outcome.diagnostics;
  result.assembly = outcome.assembly;
  if (!outcome.ok()) return result;
  AsmResult assembled = Assemble(outcome.assembly, "main.zka");
  if (!assembled.ok) {
    result.diagnostics += assembled.error.Format();
    return result;
  }
  result.compiled = true;

  RecordingMemo memo;
  cTextChannel text(memo);
  TickClock clock;
  uint32_t seed = 1;
  cRuntimeHost host;
  host.clock = &clock;
  host.text = &text;
  host.randomSeed = &seed;
  cJob job(host, nullptr, nullptr, codeCapacity);
  job.SetInstructionCap(int64_t{1} << 26);
  job.SetFileAccess(FileAccess::Denied);
  job.CreateProcess(1000, 0, nullptr, -1);
  if (!job.LoadProgramWords(assembled.words, "").ok()) return result;
  result.loaded = true;
  for (int step = 0; step < steps; ++step) {
    clock.now += 20;
    if (job.Step() == 0) break;
  }
  for (const std::string& line : memo.lines) result.transcript += MaskRegisterLine(line) + "\n";
  return result;
}

}  // namespace zelk::fuzz
