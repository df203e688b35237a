#!/usr/bin/env bash
# The main job: builds the release configuration and runs the turning-cube example.
# With a display (DISPLAY or WAYLAND_DISPLAY set and reachable) the desktop app opens on the
# cube and starts it; close the main window or press QUIT to end. Without one, zelk-run renders
# the frames headless, writes every 25th of them as PNG files and prints the program's text.
# ZELK_DEMO=headless forces the headless run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release

has_display() {
  [ "${ZELK_DEMO:-}" != headless ] || return 1
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  [ -n "${DISPLAY:-}" ] || return 1
  # A DISPLAY left over from a closed session does not count.
  if command -v xdpyinfo >/dev/null 2>&1; then xdpyinfo >/dev/null 2>&1; else return 0; fi
}

if has_display; then
  echo "demo: opening the desktop app on examples/cube.zl (QUIT ends it)"
  exec build/release/runtime/shell/zelk --start examples/cube.zl
fi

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
echo "demo: no display, so the cube ran headless: $count frames of examples/cube.zl"
echo "      (10 seconds at 20 ms a step) written to $out/, e.g. $out/frame-000001.png ... $out/$(ls "$out" | tail -1)"
