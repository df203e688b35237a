#!/usr/bin/env bash
# Builds the release and the sanitizer (ASan + UBSan, clang) configurations, runs the whole
# test suite under both through CTest, builds, checks and installs the Debian package of the
# release build, then gives every fuzz target a short run.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-10}"

echo "== release build"
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

# ---- Debian package: built, checked by lintian, installed and run (scripts/check-deb.sh) ----
echo "== Debian package"
scripts/check-deb.sh build/release
# ---- end of the Debian package ----

echo "== sanitizer build (ASan + UBSan)"
cmake --preset asan >/dev/null
cmake --build --preset asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

if [ "$FUZZ_SECONDS" -gt 0 ] && [ -x scripts/fuzz-smoke.sh ]; then
  echo "== fuzz smoke run (${FUZZ_SECONDS}s per target)"
  scripts/fuzz-smoke.sh build/asan "$FUZZ_SECONDS"
fi
echo "== all tests passed"
