// The whole chain on arbitrary source text: compile it (imports resolve to a small fixed file
// set, nothing touches the disk), assemble what compiled, and run the program for a few steps
// in the same world and surfaces as the interpreter target. Crashes and undefined behaviour
// anywhere along the chain are what it looks for. Compiled text that the assembler rejects
// ends the input quietly: the compiler still accepts some programs it cannot translate (a
// method defined twice, a byte argument outside 0..255), and a program without main or with
// asm() text of its own fails to assemble by design.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "assembler/assembler.h"
#include "compiler/compiler_api.h"
#include "fuzz/support/run_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::map<std::string, std::string> kFiles{
      {"lib/util.zl", "library Util { final int N = 3; final int T[3] = {1, 2, 3}; int f(int a) { return a * N; } }\n"},
      {"lib/base.zl", "class Base { int INIT() { } int RUN() { delete(); } int EVENT() { } }\n"}};
  static zelk::fuzz::RunHarness harness;
  zelk::fuzz::RunBounds bounds;
  bounds.steps = 8;
  std::string source(reinterpret_cast<const char*>(data), size);
  zelk::CompileOutcome compiled = zelk::CompileTextToText(source, kFiles);
  if (!compiled.ok()) return 0;
  zelk::AsmResult assembled = zelk::Assemble(compiled.assembly, "main.zka");
  if (!assembled.ok) return 0;
  harness.Run(assembled.words, size, bounds);
  return 0;
}
