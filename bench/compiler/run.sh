#!/usr/bin/env bash
# Compile throughput of the compiler. Usage: bench/compiler/run.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: run.sh BUILD_DIR}"
cmake --build "$build" --target compiler_bench >/dev/null
"$build/bench/compiler/compiler_bench" --benchmark_min_time=2 --benchmark_counters_tabular=true
