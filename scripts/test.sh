#!/usr/bin/env bash
# Builds the release and the sanitizer (ASan + UBSan, clang) configurations, runs the whole
# test suite under both through CTest, builds, checks and installs the Debian package of the
# release build, runs the suites of the world and the machine (golden images, transcripts and
# example programs included) once more with the software extended format, then gives every
# fuzz target a short run; the browser page is built on the WebAssembly build and tested in
# headless Chromium before the fuzz run. With ZELK_CROSS=1 it also builds for aarch64 and WebAssembly and runs
# their suites under qemu and Node.js (not yet part of CI: their time on a fresh machine is still
# to be measured). Exits non-zero on any failure.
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

echo "== software extended format (the world's and the machine's suites)"
cmake --preset soft >/dev/null
cmake --build --preset soft --target zelk-run zlc zkasm numeric_extended_test numeric_maths_test \
  vm_interpreter_test vm_world_link_test vm_dispatch_diff_test world_math_test world_geometry_test \
  world_render_test world_instructions_test world_program_test world_robustness_test golden_test zelk_run_test
# Only what those targets make: the desktop app's tests, the install check and the packaging
# checks (every program's --help against its man page) need the app.
# docs.examples (the documents' programs, on the real clock: minutes) is left to the release
# and sanitizer runs; the golden, program and example tests carry the world's arithmetic here.
ctest --preset soft -E '_NOT_BUILT$|^desktop_|^install_tree$|^packaging\.|^docs\.examples$'

# The cross builds: the core suite of each under its emulator (CTest runs every test program
# and every zlc, zkasm and zelk-run the tests start through it), then the example programs'
# frames and transcripts compared byte for byte with the native ones. Only with ZELK_CROSS=1.
if [ "${ZELK_CROSS:-0}" != 0 ]; then
  echo "== aarch64 build, its suite under qemu-aarch64"
  cmake --preset aarch64 >/dev/null
  cmake --build --preset aarch64
  ctest --preset aarch64

  echo "== WebAssembly build, its suite under Node.js"
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm
  ctest --preset wasm

  echo "== example programs: the same files from native, aarch64 and WebAssembly"
  scripts/compare-targets.sh
fi

# ---- Browser page: the site built on the WebAssembly build (build/wasm, only its zelk-web
# target when the suite above did not build it), then tested in headless Chromium against the
# release build's zelk-run (scripts/web.sh) ----
echo "== browser page in Chromium"
scripts/web.sh build
scripts/web.sh test --zelk-run build/release/runtime/headless/zelk-run
# ---- end of the browser page ----

if [ "$FUZZ_SECONDS" -gt 0 ] && [ -x scripts/fuzz-smoke.sh ]; then
  echo "== fuzz smoke run (${FUZZ_SECONDS}s per target)"
  scripts/fuzz-smoke.sh build/asan "$FUZZ_SECONDS"
fi
echo "== all tests passed"
