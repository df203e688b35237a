#!/usr/bin/env bash
# Our frame time next to the plain C floor's on the same scene (the quad field of BM_Frame, its
# objects turning one angle unit a frame: the floor's -m 200), with the ratio, and our frame
# stage by stage next to the floor's front end (-s: transform, tests, projection, shading,
# sort) and fill. The floor is not part of the project: it is compiled from PEERS_DIR
# (default: shared/peers beside the checkout) into a temporary directory; without it this
# prints a note and stops.
#
# The machine is shared, so the two programs run in alternating rounds (ROUNDS, default 5) and
# each figure is the median of its rounds. Wall-clock and CPU milliseconds per frame (CPU: the
# whole process, helper threads included, for both programs); the floor is single-threaded.
# With BASELINE=OTHER_BUILD_DIR, that build's render_bench runs in the same rounds right after
# ours, on the same frames, and its wall and CPU ratios are printed beside ours (before/after).
# Usage: bench/render/versus_floor.sh BUILD_DIR [PEERS_DIR]
set -euo pipefail
build="${1:?usage: $0 BUILD_DIR [PEERS_DIR]}"
here="$(cd "$(dirname "$0")" && pwd)"
peers="${2:-$here/../../../shared/peers}"
rounds="${ROUNDS:-5}"
exe="$build/bench/render/render_bench"
base="${BASELINE:+$BASELINE/bench/render/render_bench}"
if [[ ! -f "$peers/quad_floor.c" ]]; then
  echo "no C floor at $peers (quad_floor.c); side-by-side figures skipped"
  exit 0
fi
if [[ ! -x "$exe" ]]; then
  echo "render_bench not built in $build (needs Google Benchmark)" >&2
  exit 1
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/quad_floor" "$peers/quad_floor.c" -lm

sizes=(${SIZES:-1000 5000 19999})
# The objects turn, so a frame's cost changes as they turn (after 720 frames they face away):
# the floor runs for a while (about 0.3 s of its frames at 1,000 quads, 0.5 s above), and ours
# runs exactly as many frames from the same start.
seconds() { if (($1 <= 1000)); then echo 0.3; else echo 0.5; fi; }
for ((round = 1; round <= rounds; ++round)); do
  for n in "${sizes[@]}"; do
    line=$("$tmp/quad_floor" -t "$(seconds "$n")" -m 200 "$n")
    frames=$(awk '{for (i = 1; i <= NF; ++i) {split($i, kv, "="); if (kv[1] == "frames") print kv[2]}}' <<<"$line")
    awk -v n="$n" '{for (i = 1; i <= NF; ++i) {split($i, kv, "="); f[kv[1]] = kv[2]}; print "floor", n, f["wall_ms"], f["cpu_ms"]}' \
      <<<"$line" >>"$tmp/figures"
    # Ours and the baseline take turns at going first, so neither always runs on a warmer machine.
    players=(ours base)
    ((round % 2)) || players=(base ours)
    for who in "${players[@]}"; do
      bin="$exe"
      if [[ "$who" == base ]]; then
        [[ -n "$base" ]] || continue
        bin="$base"
      fi
      ZELK_BENCH_FRAMES="$frames" "$bin" --benchmark_filter="^BM_Frame/bits:(8|16|32)/polygons:$n/threads:[12]/" \
        --benchmark_format=csv 2>/dev/null |
        awk -F, -v who="$who" '/^"BM_Frame/ {gsub("\"", "", $1); split($1, a, "[/:]"); print who, a[5], a[3], a[7], $3, $4}' \
          >>"$tmp/figures"
    done
  done
  "$tmp/quad_floor" -s -t 0.5 -m 200 19999 |
    awk '{for (i = 1; i <= NF; ++i) {split($i, kv, "="); f[kv[1]] = kv[2]}; print "front", 19999, f["wall_ms"], f["cpu_ms"]}' >>"$tmp/figures"
  "$exe" --benchmark_filter='^BM_FrameStages/bits:32/polygons:19999/threads:[12]$' --benchmark_min_time=0.3 \
    --benchmark_format=csv 2>/dev/null >"$tmp/stages.csv"
  awk -F, '/^name/ {for (i = 1; i <= NF; ++i) {h = $i; gsub("\"", "", h); col[h] = i}; next}
           /^"BM_FrameStages/ {gsub("\"", "", $1); split($1, a, "[/:]");
             for (s in col) if (s ~ /^(transform|tests|project|shade|sort|fill|clear)$/) print "stage", a[7], s, $col[s]}' \
    "$tmp/stages.csv" >>"$tmp/figures"
done

median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "quad field, objects turning 1 unit a frame; ms per frame, medians of $rounds alternating rounds"
echo "(each round: the floor for a while, ours for exactly as many frames; wall: elapsed; cpu: process CPU time)"
printf '%-8s %4s %7s %9s %9s %6s %9s %9s %6s' polygons bits threads ours_wall floor_wall ratio ours_cpu floor_cpu ratio
if [[ -n "$base" ]]; then printf ' %9s %6s %9s %6s' base_wall ratio base_cpu ratio; fi
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print a / b}'; }
for n in "${sizes[@]}"; do
  floor=$(awk -v n="$n" '$1 == "floor" && $2 == n {print $3}' "$tmp/figures" | median)
  floorCpu=$(awk -v n="$n" '$1 == "floor" && $2 == n {print $4}' "$tmp/figures" | median)
  for bits in 8 16 32; do
    for threads in 1 2; do
      pick() { awk -v n="$n" -v b="$bits" -v t="$threads" -v c="$1" -v w="${2:-ours}" '$1 == w && $2 == n && $3 == b && $4 == t {print $c}' "$tmp/figures" | median; }
      ours=$(pick 5)
      oursCpu=$(pick 6)
      printf '%-8s %4s %7s %9.3f %9.3f %6.2f %9.3f %9.3f %6.2f' "$n" "$bits" "$threads" "$ours" "$floor" \
        "$(ratio "$ours" "$floor")" "$oursCpu" "$floorCpu" "$(ratio "$oursCpu" "$floorCpu")"
      if [[ -n "$base" ]]; then
        baseWall=$(pick 5 base)
        baseCpu=$(pick 6 base)
        printf ' %9.3f %6.2f %9.3f %6.2f' "$baseWall" "$(ratio "$baseWall" "$floor")" "$baseCpu" "$(ratio "$baseCpu" "$floorCpu")"
      fi
      echo
    done
  done
done
front=$(awk '$1 == "front" {print $3}' "$tmp/figures" | median)
[[ " ${sizes[*]} " == *" 19999 "* ]] || exit 0
floor=$(awk '$1 == "floor" && $2 == 19999 {print $3}' "$tmp/figures" | median)
echo
echo "stages at 19,999 quads, 32 bits (ms per frame); floor: front end $front, fill and clear $(awk -v a="$floor" -v b="$front" 'BEGIN {print a - b}')"
echo "(the steps called one by one, each a job of its own with the list built on one thread; a whole"
echo " frame on several threads runs transform to shading as one job over shares of the objects)"
printf '%-10s %10s %10s\n' stage threads:1 threads:2
for stage in transform tests project shade sort fill clear; do
  one=$(awk -v s="$stage" '$1 == "stage" && $2 == 1 && $3 == s {print $4}' "$tmp/figures" | median)
  two=$(awk -v s="$stage" '$1 == "stage" && $2 == 2 && $3 == s {print $4}' "$tmp/figures" | median)
  printf '%-10s %10.3f %10.3f\n' "$stage" "$one" "$two"
done
