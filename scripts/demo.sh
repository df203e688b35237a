#!/usr/bin/env bash
# The main job: builds the release configuration and runs the turning-cube example.
# There is no window here: zelk-run renders the frames headless, writes every 25th of them
# as PNG files and prints the program's text on the terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
out=out/demo
rm -rf "$out"
status=0
build/release/runtime/headless/zelk-run --fixed-step 20 --steps 500 --frames "$out" --every 25 \
  examples/cube.zl || status=$?
# 3 = stopped after --steps: the example animates for ever.
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
  echo "demo: zelk-run failed with status $status" >&2
  exit "$status"
fi
count=$(ls "$out" | wc -l)
echo "demo: $count frames of examples/cube.zl (10 seconds at 20 ms a step) written to $out/"
echo "      e.g. $out/frame-000001.png ... $out/$(ls "$out" | tail -1)"
