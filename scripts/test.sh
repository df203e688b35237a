#!/usr/bin/env bash
# Builds the release and the sanitizer (ASan + UBSan, clang) configurations, runs the whole
# test suite under both through CTest, builds, checks and installs the Debian package of the
# release build, runs the suites of the world and the machine (golden images, transcripts and
# example programs included) once more with the software extended format, builds the browser
# page on the WebAssembly build and tests it in headless Chromium, then gives every fuzz target a
# short run. With ZELK_CROSS=1 it also builds the core for aarch64 and WebAssembly, runs their
# suites under qemu-aarch64 and Node.js, checks the arm64 Debian package and compares the example
# programs' files across the three builds (not yet part of CI: together they take longer than
# CI's time allows on a 2-core machine; docs/targets.md). Each stage's time is printed as it
# ends. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS="${FUZZ_SECONDS:-10}"

# stage NAME: ends the stage under way (printing its time) and starts the next.
stage_name="" stage_start=$SECONDS
stage() {
  [ -z "$stage_name" ] || printf '== %s: %d s\n' "$stage_name" $((SECONDS - stage_start))
  stage_name=$1 stage_start=$SECONDS
  [ -z "$stage_name" ] || echo "== $stage_name"
}

stage "release build"
cmake --preset release >/dev/null
cmake --build --preset release
stage "release tests"
ctest --preset release

# ---- Debian package: built, checked by lintian, installed and run (scripts/check-deb.sh) ----
stage "Debian package"
scripts/check-deb.sh build/release
# ---- end of the Debian package ----

stage "sanitizer build (ASan + UBSan)"
cmake --preset asan >/dev/null
cmake --build --preset asan
stage "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan

stage "software extended format (the world's and the machine's suites)"
cmake --preset soft >/dev/null
cmake --build --preset soft --target zelk-run zlc zkasm numeric_extended_test numeric_maths_test \
  vm_interpreter_test vm_world_link_test vm_dispatch_diff_test world_math_test world_geometry_test \
  world_render_test world_instructions_test world_program_test world_robustness_test golden_test zelk_run_test
# Only what those targets make: the desktop app's tests, the install check and the packaging
# checks (every program's --help against its man page) need the app.
# docs.examples (the documents' programs, on the real clock: minutes) is left to the release
# and sanitizer runs; the golden, program and example tests carry the world's arithmetic here.
ctest --preset soft -E '_NOT_BUILT$|^desktop_|^install_tree$|^packaging\.|^docs\.examples$'

# The cross builds: the core and its suite only (no desktop app, no media libraries). CTest
# runs every test program, and every zlc, zkasm and zelk-run the tests start, through the
# build's emulator; the presets leave out, by label, what cannot run there (docs/targets.md).
# Then the arm64 package, and the example programs' frames and transcripts compared byte for
# byte with the native ones.
if [ "${ZELK_CROSS:-0}" != 0 ]; then
  stage "aarch64 build"
  cmake --preset aarch64 >/dev/null
  cmake --build --preset aarch64
  stage "aarch64 tests under qemu-aarch64"
  ctest --preset aarch64
  stage "arm64 Debian package"
  scripts/check-deb.sh build/aarch64

  stage "WebAssembly build"
  cmake --preset wasm >/dev/null
  cmake --build --preset wasm
  stage "WebAssembly tests under Node.js"
  ctest --preset wasm

  stage "example programs: the same files from native, aarch64 and WebAssembly"
  scripts/compare-targets.sh
fi

# ---- Browser page: the site built on the WebAssembly build (build/wasm, only its zelk-web
# target when the cross stage above did not build it), then tested in headless Chromium against
# the release build's zelk-run (scripts/web.sh) ----
stage "browser page: build"
scripts/web.sh build
stage "browser page: tests in Chromium"
scripts/web.sh test --zelk-run build/release/runtime/headless/zelk-run
# ---- end of the browser page ----

if [ "$FUZZ_SECONDS" -gt 0 ] && [ -x scripts/fuzz-smoke.sh ]; then
  stage "fuzz smoke run (${FUZZ_SECONDS}s per target)"
  scripts/fuzz-smoke.sh build/asan "$FUZZ_SECONDS"
fi
stage ""
echo "== all tests passed ($((SECONDS / 60)) min $((SECONDS % 60)) s)"
