#!/usr/bin/env bash
# Gives every fuzz target in BUILD/fuzz a short run from its seed corpus.
# usage: fuzz-smoke.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/asan}"
seconds="${2:-10}"
shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets in $build/fuzz"
  exit 0
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  seeds="fuzz/${name#fuzz_}/corpus"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "-- $name (${seconds}s)"
  ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$work" 2>"$work.log" || { tail -40 "$work.log"; echo "fuzz-smoke: $name failed"; exit 1; }
  grep -E '^(#[0-9]+\s+DONE|Done)' "$work.log" | tail -1 || true
  rm -rf "$work" "$work.log"
done
