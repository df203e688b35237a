#!/bin/sh
# Renders the example screenshots in this directory (32 bits, fixed 20 ms steps), and the
# picture of the language guide's first page from the program under "### A first picture", and
# the desktop app's at 1280x800 and 1366x768 when Xvfb and openbox are there.
#   docs/screenshots/update.sh [path/to/zelk-run [path/to/zelk]]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
zelk_run=${1:-$root/build/release/runtime/headless/zelk-run}
zelk=${2:-$root/build/release/runtime/shell/zelk}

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

# The desktop app under a window manager, from its test of the windows' places.
if [ -x "$zelk" ] && command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  desktop=$(mktemp -d)  # kept when the test fails, to look at
  bash "$root/tests/shell/desktop_windows.sh" "$zelk" "$root" "$desktop" "$here" >/dev/null || { echo "desktop screenshots: the test failed, see $desktop" >&2; desktop=; }
  [ -z "$desktop" ] || rm -rf "$desktop"
fi
