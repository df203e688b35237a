// Compiles arbitrary source text in memory. Imports resolve to a small fixed file set (and
// to the input itself as "main.zl"); nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "compiler/compiler_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::map<std::string, std::string> kFiles{
      {"lib/shapes.zl",
       "library Shapes { final int N = 3; final int T[3] = {1, 2, 3}; int f(int a) { return a * N; } }\n"},
      {"lib/base.zl", "class Base { int INIT() { } int RUN() { } int EVENT() { } }\n"}};
  std::string source(reinterpret_cast<const char*>(data), size);
  zelk::CompileOutcome outcome = zelk::CompileTextToText(source, kFiles);
  if (outcome.ok() && outcome.assembly.empty()) __builtin_trap();  // the header is always written
  return 0;
}
