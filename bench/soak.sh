#!/usr/bin/env bash
# Soak test (not part of CI): every example runs for a long time in the desktop app (under a
# virtual X display) and in zelk-run on the real clock, all side by side; the CPU share and the
# resident memory of each process are sampled every SOAK_INTERVAL seconds. Memory must not grow
# after the first minute: a run whose resident memory ever exceeds its reading at one minute by
# more than SOAK_TOLERANCE_KB (default 1024) fails.
#
# usage: bench/soak.sh [MINUTES [BUILD_DIR]]
#   MINUTES    how long each example runs (default 30)
#   BUILD_DIR  the build with zelk and zelk-run (default build/release)
# environment: SOAK_INTERVAL (seconds between samples, default 10), SOAK_OUT (folder for the
#   samples, one NAME.HOST.tsv per run: seconds, CPU % over the interval, resident KB, of which
#   anonymous KB (the heap and stacks, where a leak shows; the rest is mapped files, such as the
#   pages of libraries read in when first used); default a new folder under /tmp),
#   SOAK_TOLERANCE_KB.
# Needs Xvfb for the app (without it only zelk-run is soaked). Prints one line per run and
# exits 1 when a run's memory grew or a run ended early through a failure.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
minutes=${1:-30}
build=${2:-build/release}
interval=${SOAK_INTERVAL:-10}
tolerance=${SOAK_TOLERANCE_KB:-1024}
out=${SOAK_OUT:-$(mktemp -d /tmp/zelk-soak.XXXXXX)}
mkdir -p "$out"
seconds=$((minutes * 60))
zelk="$build/runtime/shell/zelk"
zelk_run="$build/runtime/headless/zelk-run"
[ -x "$zelk_run" ] || { echo "soak: $zelk_run is not built" >&2; exit 2; }
ticks=$(getconf CLK_TCK)

pids=()
names=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

# The app under a virtual X server of its own (the server picks a free display number).
if command -v Xvfb >/dev/null && [ -x "$zelk" ]; then
  mkfifo "$out/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$out/display" >"$out/xvfb.log" 2>&1 &
  xvfb=$!
  if read -r -t 30 number <"$out/display"; then
    export DISPLAY=":$number"
    # The app keeps its window places and settings: here in the soak's folder, not the user's.
    export XDG_CONFIG_HOME="$out/config"
  else
    echo "soak: the virtual X server did not start; soaking zelk-run only" >&2
    kill "$xvfb" 2>/dev/null
    xvfb=""
  fi
else
  echo "soak: no Xvfb or no $zelk; soaking zelk-run only" >&2
fi

for program in examples/*.zl examples/asm/*.zka; do
  name=$(basename "${program%.*}")
  keys="tests/examples/$name.keys"
  input=()
  [ -f "$keys" ] && input=(--input "$keys")
  "$zelk_run" --quiet --timeout "$seconds" "${input[@]}" "$program" >"$out/$name.zelk-run.log" 2>&1 &
  pids+=($!)
  names+=("$name.zelk-run")
  if [ -n "${xvfb:-}" ]; then
    "$zelk" --midi none --start "$program" >"$out/$name.zelk.log" 2>&1 &
    pids+=($!)
    names+=("$name.zelk")
  fi
done
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "soak: ${#pids[@]} runs for $minutes min on commit $commit, samples every ${interval}s in $out"

# CPU ticks (user + system), resident KB and anonymous resident KB of a process; nothing once
# it has ended.
sample() {
  [ -r "/proc/$1/stat" ] || return 1
  local stat memory
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  memory=$(awk '/^VmRSS:/ { rss = $2 } /^RssAnon:/ { anon = $2 } END { print rss + 0, anon + 0 }' \
    "/proc/$1/status" 2>/dev/null) || return 1
  echo "$stat" | sed 's/.*) //' | awk -v memory="$memory" '{ print $12 + $13, memory }'
}

declare -A last_ticks status_of
start=$(date +%s)
for ((due = 0; due <= seconds; due += interval)); do
  # Samples fall due every interval from the start, however long taking one lasts.
  wait_s=$((start + due - $(date +%s)))
  [ "$wait_s" -gt 0 ] && sleep "$wait_s"
  elapsed=$(($(date +%s) - start))
  for i in "${!pids[@]}"; do
    # A run that ended is waited for at once: bash keeps the statuses of only so many ended
    # children, and every sample starts a few.
    if [ -z "${status_of[$i]:-}" ] && ! kill -0 "${pids[$i]}" 2>/dev/null; then
      wait "${pids[$i]}" 2>/dev/null
      status_of[$i]=$?
    fi
    read -r cpu rss anon < <(sample "${pids[$i]}") || continue
    previous=${last_ticks[$i]:-$cpu}
    last_ticks[$i]=$cpu
    share=$(awk -v d="$((cpu - previous))" -v t="$ticks" -v s="$interval" 'BEGIN { printf "%.1f", 100 * d / t / s }')
    printf '%s\t%s\t%s\t%s\n' "$elapsed" "$share" "$rss" "$anon" >>"$out/${names[$i]}.tsv"
  done
done

# The app ends with its window; zelk-run ends at its --timeout (a few seconds' grace).
for i in "${!pids[@]}"; do
  [[ ${names[$i]} == *.zelk ]] && kill "${pids[$i]}" 2>/dev/null
done
failed=0
printf '\n%-24s %7s %7s %9s %9s %9s %8s %9s  %s\n' run "cpu %" "max %" "rss@60s" "rss max" "rss end" growth "anon +" verdict
for i in "${!pids[@]}"; do
  if [ -n "${status_of[$i]:-}" ]; then
    status=${status_of[$i]}
  else
    wait "${pids[$i]}" 2>/dev/null
    status=$?
  fi
  file="$out/${names[$i]}.tsv"
  [ -s "$file" ] || { printf '%-24s ended before the first sample (status %s)\n' "${names[$i]}" "$status"; continue; }
  # Memory is judged after the first minute, against the reading at one minute.
  line=$(awk -v tol="$tolerance" -v total="$seconds" '
    { n++; cpu += $2; if ($2 > peak) peak = $2; last = $3; t = $1
      if ($1 >= 60 && base == "") { base = $3; anonBase = $4 }
      if (base != "" && $3 > top) top = $3
      if (base != "" && $4 > anonTop) anonTop = $4 }
    END {
      if (base == "") { base = last; top = last; anonBase = anonTop = 0 }
      verdict = (top - base > tol) ? "GROWS" : "ok"
      if (t < total - 60) verdict = verdict ", ended at " t " s"
      printf "%7.1f %7.1f %9d %9d %9d %+8d %+9d  %s", cpu / n, peak, base, top, last, top - base,
             anonTop - anonBase, verdict }' "$file")
  printf '%-24s %s\n' "${names[$i]}" "$line"
  [[ $line == *GROWS* ]] && failed=1
  # zelk-run ends with 0 (finished) or 3 (its --timeout); the app with its window.
  if [[ ${names[$i]} == *.zelk-run ]] && [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "  ${names[$i]} ended with status $status:"; tail -3 "$out/${names[$i]}.log"; failed=1
  fi
done
echo "soak: samples in $out (resident memory in KB)"
exit $failed
