#!/usr/bin/env bash
# Our language against Lua 5.4 on the same three algorithms (an integer loop, recursive
# fib(30), a 60,000-entry sieve repeated 100 times): each .zl program is compiled by zlc
# (default code and -O) and zkasm beforehand, then the three variants are timed alternately as
# whole processes, `zelk-run --fixed-step 20 prog.zkx` against `lua5.4 prog.lua`. Prints the
# medians of wall and CPU (user + system) time and the ratios ours/Lua; nothing is asserted.
# Usage: bench/lang/run.sh BUILD_DIR [RUNS]   (RUNS per variant, default 5)
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [RUNS]}" && pwd)"
runs="${2:-5}"
here="$(cd "$(dirname "$0")" && pwd)"
zlc="$build/compiler/zlc" zkasm="$build/assembler/zkasm" run="$build/runtime/headless/zelk-run"
for tool in "$zlc" "$zkasm" "$run"; do
  [[ -x "$tool" ]] || { echo "$tool not built: skipped"; exit 0; }
done
command -v lua5.4 > /dev/null || { echo "lua5.4 not installed (scripts/install-deps.sh): skipped"; exit 0; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

# Instruction lines between two labels of a for loop whose body has no branch: each of them
# runs once per iteration from the condition label (default code: condition, step, body) or
# from the body label (-O code: body, step, condition) to the exit label.
loop_instructions() {  # zka from-label exit-label
  awk -v from="$2" -v to="$3" '$0 == from { on = 1; next } $0 == to { on = 0 } on && /^[ \t]+[A-Z]/ { n++ }
      END { print n + 0 }' "$1"
}

printf '%-6s %-9s %10s %10s %12s %12s\n' program variant wall-s cpu-s "wall/Lua" "cpu/Lua"
for program in loop fib sieve; do
  expected="$(lua5.4 "$here/$program.lua")"
  for variant in default optimized; do
    flags=()
    [[ $variant == optimized ]] && flags=(-O)
    (cd "$here" && "$zlc" "${flags[@]+"${flags[@]}"}" - "$program.zl") > "$work/$program-$variant.zka"
    "$zkasm" -o "$work/$program-$variant.zkx" "$work/$program-$variant.zka"
    "$run" --fixed-step 20 --quiet --transcript "$work/$program-$variant.txt" "$work/$program-$variant.zkx"
    answer="$(grep -x -- '-\?[0-9]\+' "$work/$program-$variant.txt" | head -1 || true)"
    if [[ "$answer" != "$expected" ]]; then
      echo "$program ($variant) printed '$answer', Lua '$expected'" >&2
      exit 1
    fi
  done
  : > "$work/default.t"
  : > "$work/optimized.t"
  : > "$work/lua.t"
  for _ in $(seq "$runs"); do
    timed "$work/default.t" "$run" --fixed-step 20 --quiet "$work/$program-default.zkx"
    timed "$work/optimized.t" "$run" --fixed-step 20 --quiet "$work/$program-optimized.zkx"
    timed "$work/lua.t" lua5.4 "$here/$program.lua"
  done
  lua_wall="$(awk '{ print $1 }' "$work/lua.t" | median)"
  lua_cpu="$(awk '{ print $2 }' "$work/lua.t" | median)"
  for variant in default optimized lua; do
    wall="$(awk '{ print $1 }' "$work/$variant.t" | median)"
    cpu="$(awk '{ print $2 }' "$work/$variant.t" | median)"
    awk -v p="$program" -v v="$variant" -v w="$wall" -v c="$cpu" -v lw="$lua_wall" -v lc="$lua_cpu" \
        'BEGIN { printf "%-6s %-9s %10.3f %10.3f %12.2f %12.2f\n", p, v, w, c, w / lw, (lc > 0 ? c / lc : 0) }'
  done
done
echo "(medians of $runs alternating runs each; answers checked against Lua's)"
echo "loop.zl, VM instructions per iteration:" \
     "default code $(loop_instructions "$work/loop-default.zka" Loop_INIT_0: Loop_INIT_3:)," \
     "-O code $(loop_instructions "$work/loop-optimized.zka" Loop_INIT_2: Loop_INIT_3:)"
empty="$work/empty.zkx"
printf 'main:\n        STPALL\n' > "$work/empty.zka"
"$zkasm" -o "$empty" "$work/empty.zka"
: > "$work/empty.t"
for _ in $(seq "$runs"); do timed "$work/empty.t" "$run" --fixed-step 20 --quiet "$empty"; done
echo "zelk-run start and stop alone (a program of one STPALL): $(awk '{ print $1 }' "$work/empty.t" | median) s wall," \
     "$(awk '{ print $2 }' "$work/empty.t" | median) s CPU"
