// ZELK_CHECK: an invariant that must never fail, checked in every build (not only debug).
// A failed check writes where and what to standard error and aborts: carrying on with broken
// state would corrupt memory or report success for a path that cannot be taken.
#pragma once

namespace zelk {

[[noreturn]] void CheckFailed(const char* file, int line, const char* condition, const char* what);

}  // namespace zelk

#define ZELK_CHECK(condition, what)                                       \
  do {                                                                    \
    if (!(condition)) [[unlikely]]                                        \
      ::zelk::CheckFailed(__FILE__, __LINE__, #condition, (what));        \
  } while (0)
