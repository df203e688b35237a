#!/usr/bin/env bash
# Interpreter throughput (the decoded interpreter, reference:0, next to the reference loop,
# reference:1), the whole-process times of the compiled loop, fib and sieve programs, and the
# load time of a maximal .zkx file next to `wc -l` on it.
# Usage: bench/vm/run.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
bench="$build/bench/vm/vm_bench"
bash "$(dirname "$0")/programs.sh" "$build"
if [[ ! -x "$bench" ]]; then
  echo "vm_bench not built (needs Google Benchmark): skipped"
  exit 0
fi
file="$(mktemp --suffix=.zkx)"
trap 'rm -f "$file"' EXIT
awk 'BEGIN { srand(1); for (i = 0; i < 1048575; i++) printf "%08X\n", int(rand() * 4294967296) }' > "$file"
ZELK_BENCH_ZKX="$file" "$bench" --benchmark_min_time=0.5
# wc -l on the same file: best of 20 runs, in milliseconds.
best=""
for _ in $(seq 20); do
  start=$(date +%s%N)
  wc -l "$file" > /dev/null
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000 ))
  if [[ -z "$best" || $ms -lt $best ]]; then best=$ms; fi
done
printf 'wc -l on the same file: %d.%03d ms wall (best of 20, process start included)\n' $((best / 1000)) $((best % 1000))
# CPU time of wc -l, comparable with the benchmark's CPU column, when perf is available.
if command -v perf > /dev/null && perf stat -r 1 -e task-clock true > /dev/null 2>&1; then
  perf stat -r 20 -e task-clock wc -l "$file" 2>&1 > /dev/null | awk '/task-clock/ { print "wc -l CPU time: " $1 " ms (mean of 20)" }'
fi
