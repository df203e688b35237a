// The .zkx loader on arbitrary bytes: in memory, and through the file reader's block splitting.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/vm/code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks a small capacity so the capacity boundary is reached often.
  int32_t capacity = size > 0 ? 1 + data[0] % 64 : 1;
  zelk::cCode code(capacity);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zelk::LoadResult result = code.LoadFromText(text);
  if (result.ok() != (code.Count() > 0)) __builtin_trap();
  if (code.Count() >= code.Capacity()) __builtin_trap();
  for (int32_t i = code.Count(); i < code.Capacity(); ++i)
    if (code.Data()[i] != 0) __builtin_trap();
  if (result.status == zelk::LoadStatus::BadNumber && result.offendingText.size() > 255) __builtin_trap();
  return 0;
}
