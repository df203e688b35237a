#!/usr/bin/env bash
# Whole-process times of the three programs in bench/vm/programs (an integer loop of 10M
# iterations, fib(30), a 60,000-entry sieve run 100 times) compiled by the default zlc path and
# run by `zelk-run --fixed-step 20`: the median of RUNS runs, wall and CPU (user + system).
# With a second zelk-run (for example one built from an earlier commit) the two are run
# alternately and the ratio earlier/this is printed as well.
# Usage: bench/vm/programs.sh BUILD_DIR [EARLIER_ZELK_RUN]   (RUNS=5 by default)
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [EARLIER_ZELK_RUN]}"
run="$build/runtime/headless/zelk-run"
earlier="${2:-}"
runs="${RUNS:-5}"
here="$(cd "$(dirname "$0")" && pwd)"
if [[ ! -x "$run" ]]; then
  echo "zelk-run not built: skipped"
  exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here"/programs/*.zl "$work"/

# Prints "wall cpu" in seconds for one run of zelk-run binary $1 on program $2.
time_one() {
  local TIMEFORMAT='%R %U %S' out
  out=$( { time "$1" --fixed-step 20 --quiet "$2" > /dev/null 2>&1; } 2>&1 | tail -1)
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<< "$out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-6s %12s %12s' program "wall s" "cpu s"
[[ -n "$earlier" ]] && printf ' %12s %12s %8s %8s' "earlier wall" "earlier cpu" "x wall" "x cpu"
printf '\n'
for name in loop fib sieve; do
  program="$work/$name.zl"
  : > "$work/this" && : > "$work/before"
  for _ in $(seq "$runs"); do
    time_one "$run" "$program" >> "$work/this"
    [[ -n "$earlier" ]] && time_one "$earlier" "$program" >> "$work/before"
  done
  wall=$(cut -d' ' -f1 "$work/this" | median)
  cpu=$(cut -d' ' -f2 "$work/this" | median)
  printf '%-6s %12s %12s' "$name" "$wall" "$cpu"
  if [[ -n "$earlier" ]]; then
    bwall=$(cut -d' ' -f1 "$work/before" | median)
    bcpu=$(cut -d' ' -f2 "$work/before" | median)
    printf ' %12s %12s %8.2f %8.2f' "$bwall" "$bcpu" "$(awk -v a="$bwall" -v b="$wall" 'BEGIN { print a / b }')" "$(awk -v a="$bcpu" -v b="$cpu" 'BEGIN { print a / b }')"
  fi
  printf '\n'
done
