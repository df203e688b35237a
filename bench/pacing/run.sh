#!/usr/bin/env bash
# CPU use of runs that wait, on the real clock: zelk-run, and the desktop app under a virtual X
# display. Each program runs for SECONDS; the figures are the process's CPU time (user +
# system) over that time in per cent of one core, and the scheduler steps the run took
# (SystemCount at the end, printed by the program). Nothing is asserted.
#   pause    the only process sits in Pause(1000) again and again
#   wait     one process waits for a message that a second one sends after a long Pause
#   yield    the only process gives up its turn (Throw) again and again
#   cube     examples/cube.zl: graphic mode at the 20 ms throttle (for comparison)
# Usage: bench/pacing/run.sh BUILD_DIR [SECONDS]   (default 5)
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [SECONDS]}" && pwd)"
seconds="${2:-5}"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
run="$build/runtime/headless/zelk-run"
app="$build/runtime/shell/zelk"
[[ -x "$run" ]] || { echo "$run not built: skipped"; exit 0; }
work="$(mktemp -d)"
xvfb=""
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
tick=$(getconf CLK_TCK)

# Writes the programs into DIR; each ends after SECONDS seconds and prints the steps it took.
write_programs() {  # dir seconds
  local dir=$1 seconds=$2 ms=$(($2 * 1000))
  mkdir -p "$dir"
  cat > "$dir/pause.zl" <<ZL
class main {
  int INIT() {
    volatile int i;
    for (i = 0; i < $seconds; i = i + 1) { Pause(1000); }
    String("steps "); Number(SystemCount()); Char(13);
  }
  int RUN() { delete(); }
  int EVENT() { }
}
ZL
  cat > "$dir/wait.zl" <<ZL
class Sleeper {
  int INIT() { RQ = 7; }
  int RUN() { Wait(); }
  int EVENT() { String("steps "); Number(SystemCount()); Char(13); Stop(); }
}
class main {
  int INIT() {
    new(Sleeper, 100);
    Pause($ms);
    Send(7, 1);
  }
  int RUN() { Wait(); }
  int EVENT() { }
}
ZL
  cat > "$dir/yield.zl" <<ZL
class main {
  int INIT() {
    volatile int end;
    end = SystemTime() + $ms;
    while (SystemTime() < end) { Throw(); }
    String("steps "); Number(SystemCount()); Char(13);
  }
  int RUN() { delete(); }
  int EVENT() { }
}
ZL
}
write_programs "$work/run" "$seconds"
write_programs "$work/app" $((seconds * 4))  # the app's runs must not end while measured
cp "$source_dir/examples/cube.zl" "$work/app/cube.zl"

printf '%-10s %-6s %8s %8s %8s %10s\n' host program wall-s cpu-s cpu-% steps
# zelk-run: the whole process, its start included.
for program in pause wait yield; do
  TIMEFORMAT='%R %U %S'
  { time "$run" --quiet --transcript "$work/$program.txt" "$work/run/$program.zl" > /dev/null 2>&1; } 2> "$work/time"
  steps="$(grep -o 'steps [0-9]*' "$work/$program.txt" | awk '{ print $2 }')"
  awk -v p="$program" -v s="$steps" '{ c = $2 + $3; printf "%-10s %-6s %8.2f %8.2f %8.1f %10s\n", "zelk-run", p, $1, c, 100 * c / $1, s }' "$work/time"
done

# The desktop app: CPU time of the app process over SECONDS once the run has started.
if [[ ! -x "$app" ]] || ! command -v Xvfb > /dev/null || ! command -v xdotool > /dev/null; then
  echo "the desktop app, Xvfb or xdotool is missing: app figures skipped"
  exit 0
fi
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 number < "$work/display" || { echo "the virtual X server did not start: app figures skipped"; exit 0; }
export DISPLAY=":$number"
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
for program in pause wait yield cube; do
  "$app" --start --midi none "$work/app/$program.zl" > "$work/app.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    xdotool search --onlyvisible --name '^Zelk Text Window$' > /dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 1  # the run has started and settled
  before=$(cpu_ticks "$pid")
  start=$(date +%s%N)
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v p="$program" -v t="$tick" -v b="$before" -v a="$after" -v s="$start" -v e="$end" \
      'BEGIN { w = (e - s) / 1e9; c = (a - b) / t; printf "%-10s %-6s %8.2f %8.2f %8.1f %10s\n", "zelk", p, w, c, 100 * c / w, "-" }'
done
echo "(CPU time over the wall time shown; zelk-run from start to end, the app over $seconds s of a started run)"
