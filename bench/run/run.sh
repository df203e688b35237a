#!/usr/bin/env bash
# What looking at a run costs on 1000 processes (crowd.zl): a step, a step with the trace
# recorded, a snapshot and its text (Google Benchmark, CPU time), and the instructions of a
# whole 100-step zelk-run with and without --trace (callgrind, when valgrind is there).
# Usage: bench/run/run.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
here="$(cd "$(dirname "$0")" && pwd)"
if [[ -x "$build/bench/run/run_bench" ]]; then
  "$build/bench/run/run_bench" --benchmark_min_time=0.5
else
  echo "run_bench not built (needs Google Benchmark): skipped"
fi
if ! command -v valgrind > /dev/null; then
  echo "valgrind not installed: instruction counts skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The runs stop at --steps (exit status 3): the count is what matters.
count() {
  { valgrind --tool=callgrind --callgrind-out-file="$work/out" "$build/runtime/headless/zelk-run" --quiet \
      --fixed-step 20 --steps 100 "$@" "$here/crowd.zl" 2>&1 || true; } | awk '/refs:/ { gsub(",", "", $NF); print $NF }'
}
plain=$(count)
traced=$(count --trace "$work/crowd.json")
echo "zelk-run crowd.zl, 100 steps: $plain instructions; with --trace: $traced" \
  "(+$(( (traced - plain) * 1000 / plain / 10 )).$(( (traced - plain) * 1000 / plain % 10 ))%)," \
  "trace $(stat -c %s "$work/crowd.json") bytes"
