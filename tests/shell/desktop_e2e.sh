#!/usr/bin/env bash
# The desktop app under a virtual X display, driven with real pointer and key events:
#   1. the turning cube: START, the graphic window shows the cube and its frames change;
#      PAUSE, the frame no longer changes; QUIT ends the app;
#   2. the keyboard-steered ship: the H key typed into the graphic window hides the help line;
#   3. a program that never gives up its turn: PAUSE takes effect and QUIT ends the app.
# usage: desktop_e2e.sh ZELK SOURCE_DIR WORK_DIR
# It starts a virtual X server of its own on a display number the server picks itself (so runs
# side by side never share or race for one) and stops it at the end. The server never resets:
# by default it resets each time its last client leaves, and a client connecting during that
# reset (an app starting just after the previous one quit) is dropped. The screen is wide
# enough for the graphic window's 640x480 beside the text window's 80 columns; the app keeps
# its settings in a folder of this run.
set -u
zelk=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
# A sanitizer build reports leaks at exit; those of system libraries are not ours.
export XDG_CONFIG_HOME="$work/config"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$source/tests/shell/lsan.supp"
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1400x1050x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
read -r -t 30 number < "$work/display" || { echo "FAIL: the virtual X server did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"
xwd_image="python3 $source/tests/shell/xwd_image.py"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Waits up to $2 seconds for a window named $1; prints its id. Gives up at once when the app
# has ended.
wait_window() {
  local id=""
  for _ in $(seq 1 $(( $2 * 10 ))); do
    kill -0 "$app" 2>/dev/null || return 1
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
grab() { xwd -silent -id "$1" -out "$2"; }
# Clicks the main window's START/PAUSE button (72, 8, 57 x 25) or QUIT (136, 8, 57 x 25).
click() { xdotool mousemove --window "$1" "$2" 20 click 1; }
start_app() {
  log="$work/app-$(basename "$1").out"
  "$zelk" --midi none "$@" > "$log" 2>&1 &
  app=$!
  main=$(wait_window "Zelk 4.50" 60) || { fail "no main window for $*:"; cat "$log"; kill -9 "$app" 2>/dev/null; return 1; }
}
quit_app() {
  click "$main" 164
  for _ in $(seq 1 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then fail "QUIT did not end the app ($1)"; kill -9 "$app"; fi
  wait "$app" 2>/dev/null
  local status=$?
  [ "$status" -eq 0 ] || { fail "the app ($1) ended with status $status:"; tail -5 "$log"; }
}

# 1. The turning cube.
if start_app "$source/examples/cube.zl"; then
  click "$main" 100
  graphic=$(wait_window "Zelk Graphic Window" 30) || fail "no graphic window"
  sleep 1.5
  grab "$graphic" "$work/cube-1.xwd"; sleep 0.5; grab "$graphic" "$work/cube-2.xwd"
  read -r width height colours share < <($xwd_image stats "$work/cube-1.xwd")
  echo "cube: ${width}x${height}, $colours colours, $share of the window not background"
  [ "$width" = 640 ] && [ "$height" = 480 ] || fail "graphic window is ${width}x${height}"
  # The cube and its moon cover a few per cent of the window in several shades.
  awk -v s="$share" -v c="$colours" 'BEGIN { exit !(s > 0.02 && s < 0.5 && c >= 5) }' || fail "no cube in the frame"
  $xwd_image same "$work/cube-1.xwd" "$work/cube-2.xwd" && fail "the cube does not turn"
  click "$main" 100  # PAUSE
  sleep 0.3
  grab "$graphic" "$work/paused-1.xwd"; sleep 0.6; grab "$graphic" "$work/paused-2.xwd"
  $xwd_image same "$work/paused-1.xwd" "$work/paused-2.xwd" || fail "the frame changes after PAUSE"
  $xwd_image png "$work/cube-1.xwd" "$work/cube.png"
  quit_app cube
fi

# 2. The ship: the help line in the bottom text row disappears when H is typed.
if start_app "$source/examples/ship.zl"; then
  click "$main" 100
  graphic=$(wait_window "Zelk Graphic Window" 30) || fail "no graphic window"
  sleep 1
  grab "$graphic" "$work/ship-1.xwd"
  xdotool mousemove --window "$graphic" 320 240
  xdotool windowfocus --sync "$graphic" 2>/dev/null
  xdotool key --clearmodifiers h
  sleep 0.6
  grab "$graphic" "$work/ship-2.xwd"
  read -r _ _ _ before < <($xwd_image stats "$work/ship-1.xwd" 0 456 640 19)
  read -r _ _ _ after < <($xwd_image stats "$work/ship-2.xwd" 0 456 640 19)
  echo "ship: help row $before -> $after of its pixels written"
  awk -v b="$before" -v a="$after" 'BEGIN { exit !(b > 0.01 && a < b / 4) }' || fail "H did not hide the help line"
  quit_app ship
fi

# 3. A process that never gives up its turn.
cat > "$work/forever.zl" <<'ZL'
class main {
  volatile int n;
  int INIT() { String("looping"); Char(13); while (1) { n = n + 1; } }
  int RUN() { }
  int EVENT() { }
}
ZL
if start_app "$work/forever.zl"; then
  click "$main" 100
  sleep 1
  click "$main" 100  # PAUSE inside the endless step
  caption_ok=0
  for _ in $(seq 1 30); do
    # The main window repaints with START again once the step has ended.
    if ! ps -o stat= -p "$app" | grep -q R; then caption_ok=1; break; fi
    sleep 0.1
  done
  [ "$caption_ok" = 1 ] || fail "the app still computes 3 s after PAUSE"
  click "$main" 100  # a fresh run, never yielding again
  sleep 1
  quit_app forever
fi

[ "$failures" -eq 0 ] && echo "desktop end-to-end: all passed" || echo "desktop end-to-end: $failures failed"
exit $(( failures > 0 ))
