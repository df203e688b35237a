// Differential fuzzing of zlc -O: the input bytes choose a valid program (program_generator.h);
// it is compiled with the default and the -O code generator and run; both must compile and
// give the same transcript.
//
// A program that breaks the generator's promise (a line beyond the reader's limit, a program
// both code generators refuse, one too large for the harness's code image) is a fault of the
// generator, not of zlc: it stops the run like a finding, but says so first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/optimizer/differential.h"
#include "fuzz/optimizer/program_generator.h"

namespace {

using zelk::fuzz::RunResult;

[[noreturn]] void Stop(const char* verdict, const std::string& source, const RunResult* plain,
                       const RunResult* optimized) {
  std::fprintf(stderr, "--- source\n%s\n", source.c_str());
  if (plain != nullptr && optimized != nullptr) {
    std::fprintf(stderr, "--- default\n%s%s\n--- -O\n%s%s\n", plain->diagnostics.c_str(), plain->transcript.c_str(),
                 optimized->diagnostics.c_str(), optimized->transcript.c_str());
  }
  std::fprintf(stderr, "fuzz_optimizer: %s\n", verdict);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source = zelk::fuzz::ProgramGenerator(data, size).Generate();
  if (zelk::fuzz::LongestLine(source) > zelk::fuzz::kReaderLineLimit) {
    Stop("GENERATOR FAULT (not a zlc finding): a line is longer than the reader accepts", source, nullptr, nullptr);
  }
  constexpr int kSteps = 3;
  RunResult plain = zelk::fuzz::CompileAndRun(source, false, kSteps, zelk::fuzz::kGeneratedCodeCapacity);
  RunResult optimized = zelk::fuzz::CompileAndRun(source, true, kSteps, zelk::fuzz::kGeneratedCodeCapacity);
  if (!plain.compiled && !optimized.compiled) {
    Stop("GENERATOR FAULT (not a zlc finding): both code generators refused the program", source, &plain,
         &optimized);
  }
  if (plain.compiled && !plain.loaded) {
    Stop("GENERATOR FAULT (not a zlc finding): the program does not fit the harness's code image", source, &plain,
         &optimized);
  }
  if (!plain.compiled) Stop("FINDING: the default code generator refused a program -O accepts", source, &plain, &optimized);
  if (!optimized.compiled) Stop("FINDING: zlc -O refused a program the default accepts", source, &plain, &optimized);
  if (plain.transcript != optimized.transcript) {
    Stop("FINDING: the -O code and the default code ran differently", source, &plain, &optimized);
  }
  return 0;
}
