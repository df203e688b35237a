#!/usr/bin/env bash
# A scheduler step of examples/flock.zl and of bench/targets/objects.zl (1000 moving objects)
# in the browser page (Chromium, headless) against native zelk-run on the same machine. Both
# figures leave start-up out (a run of STEPS steps less one of 20, per step; median of RUNS):
# the page's is the real time its worker spends inside the steps, the native ones CPU and
# wall-clock time. Then the frames a second each example shows in the page on the real clock.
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
wall_seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
native_ms() {  # clock (cpu_seconds or wall_seconds) program
  for _ in $(seq "$runs"); do
    long=$($1 "$native" --fixed-step 20 --steps "$steps" --quiet "$2")
    short=$($1 "$native" --fixed-step 20 --steps 20 --quiet "$2")
    awk -v l="$long" -v s="$short" -v n="$steps" 'BEGIN { printf "%.3f\n", (l - s) * 1000 / (n - 20) }'
  done | median
}

declare -A browser
while read -r program ms; do browser[$program]=$ms; done < <(node bench/web/speed.mjs . "$steps" "$runs" "${programs[@]}")
ratio() { awk -v b="$1" -v n="$2" 'BEGIN { printf "%.1f", (n > 0) ? b / n : 0 }'; }
printf '%-26s %12s %12s %12s %10s %10s\n' program "native cpu" "native wall" "page wall" "to cpu" "to wall"
for p in "${programs[@]}"; do
  c=$(native_ms cpu_seconds "$p")
  w=$(native_ms wall_seconds "$p")
  b=${browser[$p]}
  printf '%-26s %12s %12s %12s %10s %10s\n' "$p" "$c" "$w" "$b" "$(ratio "$b" "$c")" "$(ratio "$b" "$w")"
done
echo "(ms per step; the ratios are the page's time over native CPU and over native wall-clock time)"
echo "frames a second in the page on the real clock (the throttle's 50 at most):"
node bench/web/speed.mjs . --frame-rate examples/*.zl
