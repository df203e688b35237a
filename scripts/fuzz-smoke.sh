#!/usr/bin/env bash
# Gives every fuzz target in BUILD/fuzz a short run from its seed corpus; the corpora are not
# changed (scripts/fuzz-campaign.sh runs long campaigns and grows them).
# usage: fuzz-smoke.sh BUILD_DIR SECONDS
# A finding fails the run; its input is kept in BUILD_DIR/fuzz-smoke/. A timeout counts only when
# the input also needs that long in CPU time: libFuzzer times inputs by the wall clock, which a
# busy machine stretches.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/asan}"
seconds="${2:-10}"
timeout=10
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets in $build/fuzz"
  exit 0
fi
findings="$build/fuzz-smoke"
mkdir -p "$findings"

# CPU seconds (user and system) the target takes to run one input on its own.
input_cpu_seconds() {
  local TIMEFORMAT='%U %S' times scratch
  scratch=$(mktemp -d)  # where a second timeout's input would go
  times=$( { time "$1" -timeout=$((2 * timeout)) -artifact_prefix="$scratch/" "$2" >/dev/null 2>&1; } 2>&1 | tail -1)
  rm -rf "$scratch"
  awk '{ printf "%.2f", $1 + $2 }' <<<"$times"
}

for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds="fuzz/${name#fuzz_}/corpus"
  work=$(mktemp -d)
  if [ -d "$seeds" ]; then cp -r "$seeds"/. "$work"/; fi
  echo "-- $name (${seconds}s)"
  if ! ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="$findings/" "$work" 2>"$work.log"; then
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$work.log" | tail -1)
    if grep -q "ERROR: libFuzzer: timeout" "$work.log" && [ -f "$artifact" ]; then
      cpu=$(input_cpu_seconds "$target" "$artifact")
      if awk -v c="$cpu" -v t="$timeout" 'BEGIN { exit !(c < t / 2) }'; then
        echo "fuzz-smoke: $name: a timeout on a busy machine (the input takes ${cpu}s of CPU time); not a finding"
        rm -rf "$work" "$work.log" "$artifact"
        continue
      fi
    fi
    tail -40 "$work.log"
    echo "fuzz-smoke: $name failed${artifact:+; the input is $artifact}"
    exit 1
  fi
  grep -E '^(#[0-9]+\s+DONE|Done)' "$work.log" | tail -1 || true
  rm -rf "$work" "$work.log"
done
