// The interpreter on arbitrary code words: the input is the code image (four bytes a word,
// lowest first), run for a few steps with a fixed clock step, with a world and a surface
// (depth chosen by the input's length) so object, motion, mode and graphic-text instructions
// act for real and graphic mode renders frames. Files are off; instructions per slice, steps,
// processes and memory are kept small so every input ends within about a millisecond.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/run_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zelk::fuzz::RunHarness harness;
  std::vector<int32_t> words(size / 4);
  if (words.empty()) return 0;
  std::memcpy(words.data(), data, words.size() * 4);
  harness.Run(words, size);
  return 0;
}
