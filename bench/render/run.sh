#!/usr/bin/env bash
# Prints the renderer's frame times (8/16/32 bits; 1,000, 5,000 and 19,999 polygons; 1 and 2
# threads), the fill-heavy scene, the quad field's frame stage by stage and the scheduler steps
# per second of 1000 processes turning cubes with rendering on; then our frame next to the
# plain C floor's on the same scene with the ratio (versus_floor.sh, when the floor is at hand).
# Usage: bench/render/run.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR}"
exe="$build/bench/render/render_bench"
if [[ ! -x "$exe" ]]; then
  echo "render_bench not built in $build (needs Google Benchmark)" >&2
  exit 1
fi
"$exe" --benchmark_min_time=1 --benchmark_counters_tabular=true
bash "$(dirname "$0")/versus_floor.sh" "$build"
