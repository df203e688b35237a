#!/bin/sh
# Records the animated GIFs of the examples gallery in this directory (32 bits, fixed 20 ms
# steps, every third frame: about 17 pictures a second).
#   docs/gallery/update.sh [path/to/zelk-run]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zelk_run=${1:-$root/build/release/runtime/headless/zelk-run}

record() {  # NAME STEPS [options]
  name=$1 steps=$2
  shift 2
  rm -f "$here/$name.gif"
  "$zelk_run" --quiet --fixed-step 20 --depth 32 --steps "$steps" --every 3 \
      --gif "$here/$name.gif" "$@" "$root/examples/$name.zl" 2>/dev/null || true
  test -s "$here/$name.gif" || { echo "no GIF for $name" >&2; exit 1; }
  echo "$name.gif: $(wc -c < "$here/$name.gif") bytes"
}

record cube 300
record bounce 300
record solar 300
record ship 300 --input "$root/tests/examples/ship.keys"
record flock 300
record mouseball 300 --input "$root/tests/examples/mouseball.keys"
record melody 300
record requests 300
