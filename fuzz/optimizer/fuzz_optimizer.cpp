// Differential fuzzing of zlc -O: the input bytes choose a valid program (program_generator.h);
// it is compiled with the default and the -O code generator and run; both must compile and
// give the same transcript.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/optimizer/differential.h"
#include "fuzz/optimizer/program_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source = zelk::fuzz::ProgramGenerator(data, size).Generate();
  zelk::fuzz::RunResult plain = zelk::fuzz::CompileAndRun(source, false);
  zelk::fuzz::RunResult optimized = zelk::fuzz::CompileAndRun(source, true);
  if (!plain.compiled || !optimized.compiled || plain.transcript != optimized.transcript) {
    std::fprintf(stderr, "--- source\n%s\n--- default\n%s%s\n--- -O\n%s%s\n", source.c_str(),
                 plain.diagnostics.c_str(), plain.transcript.c_str(), optimized.diagnostics.c_str(),
                 optimized.transcript.c_str());
    __builtin_trap();
  }
  return 0;
}
