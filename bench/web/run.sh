#!/usr/bin/env bash
# A scheduler step of examples/flock.zl and of bench/targets/objects.zl (1000 moving objects)
# in the browser page (Chromium, headless) against native zelk-run on the same machine. Both
# figures leave start-up out (a run of STEPS steps less one of 20, per step; median of RUNS):
# the page's is the real time its worker spends inside the steps, the native one CPU time.
# Usage: bench/web/run.sh [NATIVE_BUILD_DIR] [STEPS]   (build/release and 500 by default; RUNS=3)
# Needs the built site (scripts/web.sh build). Nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/../.."
native="${1:-build/release}/runtime/headless/zelk-run"
steps="${2:-500}"
runs="${RUNS:-3}"
programs=(examples/flock.zl bench/targets/objects.zl)

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cpu_seconds() {
  local TIMEFORMAT='%U %S'
  { time "$@" > /dev/null 2>&1; } 2>&1 | tail -1 | awk '{ print $1 + $2 }'
}
native_ms() {
  for _ in $(seq "$runs"); do
    long=$(cpu_seconds "$native" --fixed-step 20 --steps "$steps" --quiet "$1")
    short=$(cpu_seconds "$native" --fixed-step 20 --steps 20 --quiet "$1")
    awk -v l="$long" -v s="$short" -v n="$steps" 'BEGIN { printf "%.3f\n", (l - s) * 1000 / (n - 20) }'
  done | median
}

declare -A browser
while read -r program ms; do browser[$program]=$ms; done < <(node bench/web/speed.mjs . "$steps" "$runs" "${programs[@]}")
printf '%-28s %14s %14s %8s\n' program "native ms/step" "page ms/step" ratio
for p in "${programs[@]}"; do
  n=$(native_ms "$p")
  printf '%-28s %14s %14s %8s\n' "$p" "$n" "${browser[$p]}" "$(awk -v b="${browser[$p]}" -v n="$n" 'BEGIN { printf "%.2f", (n > 0) ? b / n : 0 }')"
done
