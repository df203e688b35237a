#!/bin/sh
# Renders the pictures of the ready shapes in docs/library.md: each program NAME.zl in this
# directory, 32 bits, fixed 20 ms steps, the frame of step 5 as NAME.png.
#   docs/shapes/update.sh [path/to/zelk-run]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zelk_run=${1:-$root/build/release/runtime/headless/zelk-run}

for program in "$here"/*.zl; do
  name=$(basename "$program" .zl)
  rm -f "$here/$name.png"
  "$zelk_run" --quiet --fixed-step 20 --depth 32 --steps 5 \
      --screenshot "$here/$name.png" --at 5 "$program" 2>/dev/null || true
  test -s "$here/$name.png" || { echo "no picture for $name" >&2; exit 1; }
  echo "$name.png: $(wc -c < "$here/$name.png") bytes"
done
