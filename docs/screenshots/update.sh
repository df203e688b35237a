#!/bin/sh
# Renders the example screenshots in this directory (32 bits, fixed 20 ms steps), and the
# picture of the language guide's first page from the program under "### A first picture".
#   docs/screenshots/update.sh [path/to/zelk-run]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zelk_run=${1:-$root/build/release/runtime/headless/zelk-run}

shot() {  # NAME STEP [options]
  name=$1 step=$2
  shift 2
  "$zelk_run" --quiet --fixed-step 20 --depth 32 --steps "$step" \
      --screenshot "$here/$name.png" --at "$step" "$@" "$root/examples/$name.zl" 2>/dev/null || true
  test -s "$here/$name.png" || { echo "no screenshot for $name" >&2; exit 1; }
}

shot cube 101
shot bounce 181
shot solar 101
shot ship 215 --input "$root/tests/examples/ship.keys"
shot flock 251

# The guide's first picture: its program block, run from a folder of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/^### A first picture/ { found = 1 } found && /^```zl program/ { copy = 1; next }
     copy && /^```$/ { exit } copy' "$root/docs/language.md" > "$work/first-picture.zl"
"$zelk_run" --quiet --fixed-step 20 --depth 32 --steps 5 \
    --screenshot "$here/first-picture.png" --at 5 "$work/first-picture.zl" 2>/dev/null || true
test -s "$here/first-picture.png" || { echo "no screenshot for the first picture" >&2; exit 1; }
