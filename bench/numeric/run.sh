#!/usr/bin/env bash
# Prints the cost of the extended format per operation (the x87's and the software format's, in
# one run) and of the library's sin, cos and atan next to the C library's; then, per frame, the
# world's motion for 1000 objects, examples/flock.zl and 1000 turning cubes (render_bench), in
# BUILD_DIR and, when given, in a build with the software format
# (cmake --preset soft -DZELK_BENCH=ON && cmake --build --preset soft).
# Usage: bench/numeric/run.sh BUILD_DIR [SOFT_BUILD_DIR]   (RUNS=5 flock runs by default)
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [SOFT_BUILD_DIR]}"
soft="${2:-}"
runs="${RUNS:-5}"
steps=2000
here="$(cd "$(dirname "$0")/../.." && pwd)"
if [[ ! -x "$build/bench/numeric/numeric_bench" ]]; then
  echo "numeric_bench not built in $build (needs Google Benchmark)" >&2
  exit 1
fi
"$build/bench/numeric/numeric_bench" --benchmark_filter='Extended|Sin|Cos|Atan' --benchmark_min_time=0.5

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# CPU milliseconds per step of examples/flock.zl (rendering included), median of $runs runs.
flock() {
  local TIMEFORMAT='%U %S' out
  for _ in $(seq "$runs"); do
    out=$( { time "$1/runtime/headless/zelk-run" --fixed-step 20 --steps "$steps" --quiet "$here/examples/flock.zl" \
               > /dev/null 2>&1; } 2>&1 | tail -1)
    awk -v steps="$steps" '{ printf "%.4f\n", ($1 + $2) * 1000 / steps }' <<< "$out"
  done | median
}

for dir in "$build" $soft; do
  echo "== per frame, $dir"
  "$dir/bench/numeric/numeric_bench" --benchmark_filter=WorldMotion --benchmark_min_time=1 | grep WorldMotion
  echo "flock.zl: $(flock "$dir") ms CPU a step"
  if [[ -x "$dir/bench/render/render_bench" ]]; then
    "$dir/bench/render/render_bench" --benchmark_filter=AnimatedCubes --benchmark_min_time=2 | grep AnimatedCubes
  fi
done
