#!/usr/bin/env bash
# Prints the surfaces' pixel-loop times per depth: Clear, a large and a small filled polygon,
# a full-width line, the full text grid, and writing a frame as PNG.
# Usage: bench/display/run.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
exe="$build/bench/display/display_bench"
if [[ ! -x "$exe" ]]; then
  echo "display_bench not built in $build (needs Google Benchmark)" >&2
  exit 1
fi
"$exe" --benchmark_min_time=0.5
