#!/usr/bin/env bash
# The corpus benchmark: every program of bench/lang (the learner-shaped programs the fused
# sequences were chosen with) and of bench/lang/heldout (programs of the same shapes that were
# not looked at while choosing), each against the Lua 5.4 program of the same name beside it.
# Each .zl program is compiled by zlc (default code and -O) and zkasm beforehand and its
# answer checked against Lua's; then every variant is timed as a whole process, in rounds
# that run each variant once in turn (`zelk-run --fixed-step 20 prog.zkx`, `lua5.4 prog.lua`).
# Prints, per program, the medians of the ratios ours/Lua of wall time (and of CPU time, user
# + system), and the spread of Lua's own wall times (largest / smallest - 1) as a measure of
# how noisy the machine was. With a second build directory (an earlier commit), its programs
# run in the same rounds and the table shows before and after.
# Usage: bench/lang/corpus.sh BUILD_DIR [RUNS] [EARLIER_BUILD_DIR]   (RUNS rounds, default 5)
#   PROGRAMS="arith fib" limits the run to those programs.
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [RUNS] [EARLIER_BUILD_DIR]}" && pwd)"
runs="${2:-5}"
earlier="${3:-}"
[[ -n "$earlier" ]] && earlier="$(cd "$earlier" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
command -v lua5.4 > /dev/null || { echo "lua5.4 not installed (scripts/install-deps.sh): skipped"; exit 0; }
for dir in "$build" ${earlier:+"$earlier"}; do
  for tool in compiler/zlc assembler/zkasm runtime/headless/zelk-run; do
    [[ -x "$dir/$tool" ]] || { echo "$dir/$tool not built: skipped"; exit 0; }
  done
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$here/timing.sh"

# Compiles program $2 (a path without .zl) with the tools of build $1 into $3-default.zkx and
# $3-optimized.zkx, and checks that both print Lua's answer $4.
prepare() {
  local dir=$1 source=$2 out=$3 expected=$4 variant flags answer
  for variant in default optimized; do
    flags=()
    [[ $variant == optimized ]] && flags=(-O)
    (cd "$(dirname "$source")" && "$dir/compiler/zlc" "${flags[@]+"${flags[@]}"}" - "$(basename "$source").zl") \
      > "$out-$variant.zka"
    "$dir/assembler/zkasm" -o "$out-$variant.zkx" "$out-$variant.zka"
    "$dir/runtime/headless/zelk-run" --fixed-step 20 --quiet --transcript "$out-$variant.txt" "$out-$variant.zkx"
    answer="$(sed -n 2p "$out-$variant.txt")"
    if [[ "$answer" != "$expected" ]]; then
      echo "$source ($variant, $dir) printed '$answer', Lua '$expected'" >&2
      exit 1
    fi
  done
}

sources=()
for f in "$here"/*.zl "$here"/heldout/*.zl; do
  name="$(basename "$f" .zl)"
  [[ -f "${f%.zl}.lua" ]] || continue
  if [[ -n "${PROGRAMS:-}" ]] && [[ " $PROGRAMS " != *" $name "* ]]; then continue; fi
  sources+=("${f%.zl}")
done

builds=(after)
[[ -n "$earlier" ]] && builds=(before after)
dir_of() { [[ $1 == after ]] && echo "$build" || echo "$earlier"; }

printf '%-9s %-7s %7s | %-19s | %-19s | %-15s | %6s\n' "" "" "Lua" "default/Lua (wall)" "-O/Lua (wall)" \
       "CPU: def  -O" "Lua"
printf '%-9s %-7s %7s | %9s %9s | %9s %9s | %7s %7s | %6s\n' program set "wall s" before after before after \
       after after spread
for source in "${sources[@]}"; do
  name="$(basename "$source")"
  set="corpus"
  [[ "$source" == */heldout/* ]] && set="heldout"
  expected="$(lua5.4 "$source.lua")"
  for b in "${builds[@]}"; do prepare "$(dir_of "$b")" "$source" "$work/$name-$b" "$expected"; done
  variants=(lua)
  for b in "${builds[@]}"; do variants+=("$b-default" "$b-optimized"); done
  for v in "${variants[@]}"; do : > "$work/$v.t"; done
  for _ in $(seq "$runs"); do
    timed "$work/lua.t" lua5.4 "$source.lua"
    for b in "${builds[@]}"; do
      for variant in default optimized; do
        timed "$work/$b-$variant.t" "$(dir_of "$b")/runtime/headless/zelk-run" --fixed-step 20 --quiet \
          "$work/$name-$b-$variant.zkx"
      done
    done
  done
  lua_wall="$(awk '{ print $1 }' "$work/lua.t" | median)"
  lua_cpu="$(awk '{ print $2 }' "$work/lua.t" | median)"
  spread="$(awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } END { printf "%.0f%%", (lo > 0 ? 100 * (hi / lo - 1) : 0) }' "$work/lua.t")"
  ratio() {  # variant column(1 wall, 2 cpu) lua-median
    local m
    m="$(awk -v c="$2" '{ print $c }' "$work/$1.t" | median)"
    awk -v m="$m" -v l="$3" 'BEGIN { printf "%.2f", (l > 0 ? m / l : 0) }'
  }
  before_d="-" before_o="-"
  if [[ -n "$earlier" ]]; then
    before_d="$(ratio before-default 1 "$lua_wall")"
    before_o="$(ratio before-optimized 1 "$lua_wall")"
  fi
  printf '%-9s %-7s %7.3f | %9s %9s | %9s %9s | %7s %7s | %6s\n' "$name" "$set" "$lua_wall" \
    "$before_d" "$(ratio after-default 1 "$lua_wall")" "$before_o" "$(ratio after-optimized 1 "$lua_wall")" \
    "$(ratio after-default 2 "$lua_cpu")" "$(ratio after-optimized 2 "$lua_cpu")" "$spread"
done
echo "(medians of $runs rounds; each round runs every variant once; answers checked against Lua's)"
