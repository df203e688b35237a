#!/usr/bin/env bash
# The desktop app's windows under a window manager (openbox) on a virtual X display of a
# classroom laptop's size, 1280x800 and then 1366x768. For each size:
#   1. first start (an empty settings folder): the main and text windows, and after START the
#      graphic window, lie inside the screen and none covers another; the picture is 640x480
#      when there is room, else smaller in the same 4:3 shape;
#   2. Space, Return, Enter and Escape typed into the main window press no button (the run goes
#      on, no open dialog, the app stays); Alt+S pauses;
#   3. the text and graphic windows are moved and resized, QUIT, start again: both come back at
#      the places measured before QUIT;
#   4. the main window is moved to where the graphic window is; the next START shows the
#      graphic window clear of it.
# Every measured rectangle is printed (frame and client area, x y width height).
# usage: desktop_windows.sh ZELK SOURCE_DIR WORK_DIR [SCREENSHOT_DIR]
# With SCREENSHOT_DIR, the screen after the first START is written there as
# zelk-WIDTHxHEIGHT.png (the pictures of docs/zelk.md).
set -u
zelk=$1 source=$2 work=$3 shots=${4:-}
rm -rf "$work" && mkdir -p "$work"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$source/tests/shell/lsan.supp"
xwd_image="python3 $source/tests/shell/xwd_image.py"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done' EXIT

# Starts a virtual X server of the given size (on a display number it picks) and openbox on it,
# with openbox's settings and the app's kept in folders of this run.
start_display() {
  local size=$1
  rm -f "$work/display" && mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb-$size.log" 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  read -r -t 30 number < "$work/display" || { echo "FAIL: the virtual X server did not start"; cat "$work/xvfb-$size.log"; exit 1; }
  export DISPLAY=":$number"
  XDG_CONFIG_HOME="$work/openbox-config" openbox > "$work/openbox-$size.log" 2>&1 &
  wm=$!
  pids+=("$wm")
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
    sleep 0.1
  done
  echo "FAIL: openbox did not start"; cat "$work/openbox-$size.log"; exit 1
}
stop_display() { kill "$wm" "$xvfb" 2>/dev/null; wait "$wm" "$xvfb" 2>/dev/null; }

# Waits up to $2 seconds for a visible window named $1; prints its id.
wait_window() {
  for _ in $(seq 1 $(( $2 * 10 ))); do
    kill -0 "$app" 2>/dev/null || return 1
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# The frame of window $1 (with the window manager's borders and title bar) and its client area:
# "fx fy fw fh cx cy cw ch".
rect() {
  local info x y w h l r t b
  info=$(xwininfo -id "$1") || return 1
  x=$(awk '/Absolute upper-left X/ {print $4}' <<< "$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<< "$info")
  w=$(awk '/Width:/ {print $2}' <<< "$info")
  h=$(awk '/Height:/ {print $2}' <<< "$info")
  read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //; s/,//gp')
  echo "$((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0})) $x $y $w $h"
}
# Waits until window $1 has stopped moving (the same rectangle twice, 0.3 s apart); prints it.
settled_rect() {
  local last="" now
  for _ in $(seq 1 30); do
    now=$(rect "$1")
    [ "$now" = "$last" ] && { echo "$now"; return 0; }
    last=$now
    sleep 0.3
  done
  echo "$now"
}
# Waits up to 10 s until the shell command $1 succeeds.
wait_until() {
  for _ in $(seq 1 50); do
    eval "$1" && return 0
    sleep 0.2
  done
  return 1
}
# Whether the frames of windows $1 and $2 overlap.
overlap() {
  local a b
  a=$(rect "$1") b=$(rect "$2")
  awk -v a="$a" -v b="$b" 'BEGIN { split(a, p, " "); split(b, q, " ")
    exit !(p[1] < q[1] + q[3] && q[1] < p[1] + p[3] && p[2] < q[2] + q[4] && q[2] < p[2] + p[4]) }'
}
# Checks that the frames given as "name=fx fy fw fh ..." lie inside the screen and that no two
# overlap.
check_layout() {
  local label=$1
  shift
  awk -v W="$width" -v H="$height" -v label="$label" '
    BEGIN {
      for (i = 1; i < ARGC; i++) {
        split(ARGV[i], kv, "="); name[i] = kv[1]; split(kv[2], r, " ")
        x[i] = r[1]; y[i] = r[2]; w[i] = r[3]; h[i] = r[4]
        if (x[i] < 0 || y[i] < 0 || x[i] + w[i] > W || y[i] + h[i] > H) {
          printf "FAIL: %s: the %s window is not inside the %dx%d screen\n", label, name[i], W, H; bad = 1
        }
      }
      for (i = 1; i < ARGC; i++) for (j = i + 1; j < ARGC; j++)
        if (x[i] < x[j] + w[j] && x[j] < x[i] + w[i] && y[i] < y[j] + h[j] && y[j] < y[i] + h[i]) {
          printf "FAIL: %s: the %s and %s windows overlap\n", label, name[i], name[j]; bad = 1
        }
      exit bad
    }' "$@" || failures=$((failures + 1))
}
frame() { cut -d' ' -f1-4 <<< "$1"; }
client() { cut -d' ' -f5-8 <<< "$1"; }

start_app() {  # CONFIG_FOLDER PROGRAM
  log="$work/app-$size-$(basename "$1").out"
  XDG_CONFIG_HOME="$1" "$zelk" --midi none "$2" >> "$log" 2>&1 &
  app=$!
  main=$(wait_window "Zelk 4.50" 60) || { fail "no main window ($size)"; cat "$log"; kill -9 "$app" 2>/dev/null; return 1; }
  text=$(wait_window "Zelk Text Window" 30) || { fail "no text window ($size)"; return 1; }
}
# Clicks the main window's START/PAUSE button (72, 8, 57 x 25) or QUIT (136, 8, 57 x 25).
click() { xdotool mousemove --window "$main" "$1" 20 click 1; }
quit_app() {
  click 164
  for _ in $(seq 1 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then fail "QUIT did not end the app ($size)"; kill -9 "$app"; fi
  wait "$app" 2>/dev/null
  local status=$?
  [ "$status" -eq 0 ] || { fail "the app ended with status $status ($size):"; tail -5 "$log"; }
}
# Whether the picture changes within 0.5 s.
picture_moves() {
  grab_graphic "$work/moves-1.xwd"; sleep 0.5; grab_graphic "$work/moves-2.xwd"
  ! $xwd_image same "$work/moves-1.xwd" "$work/moves-2.xwd"
}
grab_graphic() { xwd -silent -id "$graphic" -out "$1"; }
no_open_dialog() { ! xdotool search --onlyvisible --name "^Open\$" >/dev/null 2>&1; }

for size in 1280x800 1366x768; do
  width=${size%x*} height=${size#*x}
  start_display "$size"
  config="$work/config-$size"

  # 1. First start.
  start_app "$config" "$source/examples/cube.zl" || { stop_display; continue; }
  # Laid out again once the window manager's frames are known: the main window's frame goes to
  # the top left corner.
  wait_until '[ "$(rect "$main" | cut -d" " -f1-2)" = "8 8" ]' || fail "$size: the main window is not at the top left"
  m=$(settled_rect "$main"); t=$(settled_rect "$text")
  echo "$size first start: main $m; text $t"
  check_layout "$size first start" "main=$m" "text=$t"
  click 100
  graphic=$(wait_window "Zelk Graphic Window" 30) || fail "$size: no graphic window after START"
  g=$(settled_rect "$graphic")
  echo "$size after START: main $(rect "$main"); text $(rect "$text"); graphic $g"
  check_layout "$size after START" "main=$(rect "$main")" "text=$(rect "$text")" "graphic=$g"
  read -r _ _ gw gh <<< "$(client "$g")"
  if [ "$width" -ge 1366 ]; then
    [ "$gw $gh" = "640 480" ] || fail "$size: the picture is ${gw}x${gh}, not 640x480"
  else
    [ "$gw" -lt 640 ] && [ $(( gw * 3 - gh * 4 )) -ge -4 ] && [ $(( gw * 3 - gh * 4 )) -le 4 ] ||
      fail "$size: the picture is ${gw}x${gh}, not smaller than 640x480 in its 4:3 shape"
  fi
  sleep 1
  xwd -silent -root -out "$work/screen-$size.xwd"
  $xwd_image png "$work/screen-$size.xwd" "$work/zelk-$size.png"
  [ -n "$shots" ] && cp "$work/zelk-$size.png" "$shots/zelk-$size.png"

  # 2. Keys typed into the main window (START has the focus since it was clicked; Tab moves
  # it to QUIT, Shift+Tab twice to NEW).
  xdotool windowactivate --sync "$main" 2>/dev/null
  for focus in "" Tab "shift+Tab shift+Tab"; do
    [ -n "$focus" ] && xdotool key --clearmodifiers $focus
    xdotool key --clearmodifiers space Return KP_Enter Escape
    sleep 0.3
    kill -0 "$app" 2>/dev/null || { fail "$size: keys typed into the main window ended the app"; break; }
    no_open_dialog || { fail "$size: keys typed into the main window pressed NEW"; xdotool key Escape; }
  done
  if kill -0 "$app" 2>/dev/null; then
    picture_moves || fail "$size: keys typed into the main window paused the run"
    xdotool key --clearmodifiers alt+s
    wait_until '! picture_moves' || fail "$size: Alt+S did not pause the run"
  fi

  kill -0 "$app" 2>/dev/null || { stop_display; continue; }

  # 3. The text and graphic windows moved and resized by the user are where they were at the
  # next start.
  xdotool windowsize "$text" 500 300 windowmove "$text" 300 420
  xdotool windowsize "$graphic" 480 360 windowmove "$graphic" 700 40
  sleep 0.5
  t=$(settled_rect "$text"); g=$(settled_rect "$graphic")
  echo "$size moved: text $t; graphic $g"
  quit_app
  start_app "$config" "$source/examples/cube.zl" || { stop_display; continue; }
  t2=$(settled_rect "$text")
  click 100
  graphic=$(wait_window "Zelk Graphic Window" 30) || fail "$size: no graphic window after START"
  g2=$(settled_rect "$graphic")
  echo "$size next start: text $t2; graphic $g2"
  [ "$t2" = "$t" ] || fail "$size: the text window came back at $t2, not $t"
  [ "$g2" = "$g" ] || fail "$size: the graphic window came back at $g2, not $g"

  # 4. The main window moved onto the graphic window's place: the next START shows the graphic
  # window clear of it.
  read -r gx gy _ <<< "$g2"
  xdotool windowmove "$main" $((gx + 40)) $((gy + 40)) windowactivate --sync "$main" 2>/dev/null
  sleep 0.5
  click 100  # PAUSE
  sleep 0.3
  click 100  # START
  wait_until '! overlap "$main" "$graphic"'
  graphic=$(wait_window "Zelk Graphic Window" 30) || fail "$size: no graphic window after the second START"
  m=$(settled_rect "$main"); g=$(settled_rect "$graphic")
  echo "$size main moved: main $m; graphic $g"
  check_layout "$size main window moved" "main=$m" "graphic=$g"
  quit_app
  stop_display
done

[ "$failures" -eq 0 ] && echo "desktop windows: all passed" || echo "desktop windows: $failures failed"
exit $(( failures > 0 ))
