#!/usr/bin/env bash
# A fuzzing campaign: runs fuzz targets from their committed corpora (fuzz/NAME/corpus), merges
# the inputs that reached new coverage back into those corpora, keeps every input that crashed,
# hung or ran out of memory, and prints runs, coverage and findings per target.
#
# The corpus stays minimal and small enough to review: after each run it is made again from the
# hand-written seeds (files whose names are not libFuzzer's 40-digit hashes, always kept) and the
# fewest, smallest inputs of the old corpus and of the run that reach every edge they reach
# together (libFuzzer's -merge=1, counting edges, not how often each ran).
#
# usage: scripts/fuzz-campaign.sh TARGET|all SECONDS
#   TARGET   a target's name with or without "fuzz_" (compiler, chain, ...); all: every target
#            built in the build directory, one after the other
#   SECONDS  fuzzing time per target
#
# environment:
#   FUZZ_BUILD     build directory with fuzz/fuzz_* (default build/asan: cmake --preset asan)
#   FUZZ_FINDINGS  where findings are kept, one folder per target (default fuzz/findings, which
#                  git ignores); a finding is the input, its libFuzzer log beside it
#   FUZZ_LOG       a file that receives one tab-separated line per target run (appended)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang (default 10); an input
#                  that timed out only because the machine was busy (it needs less than half
#                  that in CPU time when run again) is set aside as busy-timeout-*, no finding
#   FUZZ_OPTIONS   more libFuzzer options for the fuzzing runs (for example -entropic=0)
#
# A campaign occupies one core; on a shared machine run it under nice -n 19. Ctrl-C stops the
# target being fuzzed; what it found so far is still merged and reported.
# Exit status: 0 when no target found anything, 1 when one did, 2 for a usage error.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

usage() {
  echo "usage: $0 TARGET|all SECONDS" >&2
  exit 2
}
[ $# -eq 2 ] || usage
case "$2" in '' | *[!0-9]*) usage ;; esac
seconds=$2
build=${FUZZ_BUILD:-build/asan}
findings=${FUZZ_FINDINGS:-fuzz/findings}
timeout=${FUZZ_TIMEOUT:-10}

if [ "$1" = all ]; then
  shopt -s nullglob
  targets=("$build"/fuzz/fuzz_*)
  shopt -u nullglob
  [ ${#targets[@]} -gt 0 ] || { echo "fuzz-campaign: no fuzz targets in $build/fuzz (cmake --preset asan)" >&2; exit 2; }
else
  targets=("$build/fuzz/fuzz_${1#fuzz_}")
  [ -x "${targets[0]}" ] || { echo "fuzz-campaign: no target ${targets[0]}" >&2; exit 2; }
fi

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
interrupted=0
trap 'interrupted=1' INT

# The kind of a finding, from the target's log.
classify() {
  local log=$1
  if grep -q "GENERATOR FAULT" "$log"; then echo "generator fault"
  elif grep -q "ERROR: AddressSanitizer" "$log"; then echo "address error"
  elif grep -q "ERROR: LeakSanitizer" "$log"; then echo "leak"
  elif grep -q "runtime error:" "$log"; then echo "undefined behaviour"
  elif grep -q "ERROR: libFuzzer: timeout" "$log"; then echo "timeout"
  elif grep -q "ERROR: libFuzzer: out-of-memory" "$log"; then echo "out of memory"
  elif grep -q "FINDING:" "$log"; then grep -m1 "FINDING:" "$log" | sed 's/.*FINDING: //'
  else echo "crash"
  fi
}

# CPU seconds (user and system) the target takes to run one input on its own, with a timeout.
input_cpu_seconds() {
  local TIMEFORMAT='%U %S' times scratch
  scratch=$(mktemp -d)  # where a second timeout's input would go
  times=$( { time "$1" -timeout="$3" -artifact_prefix="$scratch/" "$2" >/dev/null 2>&1; } 2>&1 | tail -1)
  rm -rf "$scratch"
  awk '{ printf "%.2f", $1 + $2 }' <<<"$times"
}

rows=()
found_any=0
for target in "${targets[@]}"; do
  [ $interrupted -eq 0 ] || break
  name=$(basename "$target")
  short=${name#fuzz_}
  corpus="fuzz/$short/corpus"
  mkdir -p "$corpus" "$findings/$short"
  work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-$short.XXXXXX")
  log="$work.log"
  before=$(find "$corpus" -type f | wc -l)
  echo "== $name: ${seconds}s from $before corpus inputs"

  # New inputs go to the scratch folder only; the committed corpus is read, not written.
  # shellcheck disable=SC2086 # FUZZ_OPTIONS is a list of options
  "$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$short/" ${FUZZ_OPTIONS:-} "$work" "$corpus" >"$log" 2>&1
  status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  cov=$(echo "$coverage" | awk '{print $2}')
  ft=$(echo "$coverage" | awk '{print $4}')
  finding="-"
  if [ $status -ne 0 ] && [ $status -ne 72 ] && [ $interrupted -eq 0 ]; then
    finding=$(classify "$log")
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
    if [ -n "$artifact" ] && [ -f "$artifact" ]; then
      cp "$log" "$artifact.log"
      if [ "$finding" = timeout ]; then
        # libFuzzer times an input by the clock on the wall: on a busy machine a fuzzer at low
        # priority can wait longer than the timeout for an input that needs little CPU time.
        cpu=$(input_cpu_seconds "$target" "$artifact" $((2 * timeout)))
        if awk -v c="$cpu" -v t="$timeout" 'BEGIN { exit !(c < t / 2) }'; then
          finding="-"
          echo "-- $name: a timeout on a busy machine (the input takes ${cpu}s of CPU time); not a finding"
          mv "$artifact" "$(dirname "$artifact")/busy-$(basename "$artifact")"
          mv "$artifact.log" "$(dirname "$artifact")/busy-$(basename "$artifact").log"
        fi
      fi
      [ "$finding" = "-" ] || finding="$finding: $artifact"
    else
      cp "$log" "$findings/$short/$(date +%Y%m%d-%H%M%S).log"
    fi
    if [ "$finding" != "-" ]; then
      found_any=1
      echo "-- $name found: $finding"
      grep -m1 -E "ERROR:|runtime error:|GENERATOR FAULT|FINDING:" "$log" || tail -5 "$log"
    fi
  fi

  # Merge: the seeds, then what of the old corpus and this run reaches edges not reached yet.
  # An input that fails while merging is skipped and kept as merge-* beside the findings.
  fresh="$work.corpus"
  mkdir -p "$fresh"
  find "$corpus" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$fresh/" \;
  if "$target" -merge=1 -use_counters=0 -timeout="$timeout" -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$short/merge-" "$fresh" "$corpus" "$work" >"$work.merge" 2>&1; then
    find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    find "$fresh" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec cp {} "$corpus/" \;
  else
    echo "fuzz-campaign: merging into $corpus failed (the corpus is unchanged):"
    tail -5 "$work.merge"
  fi
  after=$(find "$corpus" -type f | wc -l)
  rows+=("$(printf '%-11s %12s %7s %8s %8s %+6d  %s' "$short" "${runs:-0}" "${cov:-?}" "${ft:-?}" "$after" "$((after - before))" "$finding")")
  if [ -n "${FUZZ_LOG:-}" ]; then
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$commit" "$short" "$seconds" \
      "${runs:-0}" "${cov:-}" "${ft:-}" "$after" "$finding" >>"$FUZZ_LOG"
  fi
  rm -rf "$work" "$log" "$work.merge" "$fresh"
done

echo
printf '%-11s %12s %7s %8s %8s %6s  %s\n' target runs cov features corpus change findings
for row in "${rows[@]}"; do echo "$row"; done
[ $found_any -eq 0 ]
