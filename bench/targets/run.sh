#!/usr/bin/env bash
# Cost of a scheduler step, rendering included, on each build of zelk-run: native, aarch64
# under qemu (an emulator: not the speed of a real ARM machine) and WebAssembly under Node.js.
# Programs: examples/flock.zl, and bench/targets/objects.zl (1000 moving objects, each a
# process). The figure is CPU milliseconds (user + system) per step between a run of STEPS
# steps and one of 20, so start-up (loading, compiling the program, Node's compiling of the
# module) is left out; median of RUNS runs. Nothing is asserted.
# Usage: bench/targets/run.sh [NATIVE_BUILD_DIR] [STEPS]   (build/release and 500 by default;
#        RUNS=3; the cross builds in build/aarch64 and build/wasm, those present)
set -euo pipefail
cd "$(dirname "$0")/../.."
native="${1:-build/release}"
steps="${2:-500}"
runs="${RUNS:-3}"
declare -a names=() commands=()
add() { names+=("$1"); commands+=("$2"); }
[[ -x "$native/runtime/headless/zelk-run" ]] && add native "$native/runtime/headless/zelk-run"
[[ -x build/aarch64/runtime/headless/zelk-run ]] &&
  add aarch64-qemu "qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/runtime/headless/zelk-run"
[[ -f build/wasm/runtime/headless/zelk-run.js ]] &&
  add node "node --no-experimental-fetch --stack-size=4000 build/wasm/runtime/headless/zelk-run.js"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cpu_seconds() {  # command... : CPU seconds of one run
  local TIMEFORMAT='%U %S'
  { time "$@" > /dev/null 2>&1; } 2>&1 | tail -1 | awk '{ print $1 + $2 }'
}

per_step() {  # program command... : CPU ms a step, median of $runs
  local program=$1
  shift
  for _ in $(seq "$runs"); do
    long=$(cpu_seconds "$@" --fixed-step 20 --steps "$steps" --quiet "$program")
    short=$(cpu_seconds "$@" --fixed-step 20 --steps 20 --quiet "$program")
    awk -v l="$long" -v s="$short" -v n="$steps" 'BEGIN { printf "%.3f\n", (l - s) * 1000 / (n - 20) }'
  done | median
}

printf '%-14s %18s %22s\n' build "flock.zl ms/step" "1000 objects ms/step"
for i in "${!names[@]}"; do
  # shellcheck disable=SC2086 # a command line
  printf '%-14s %18s %22s\n' "${names[$i]}" "$(per_step examples/flock.zl ${commands[$i]})" \
    "$(per_step bench/targets/objects.zl ${commands[$i]})"
done
