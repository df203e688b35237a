#!/usr/bin/env bash
# Runs every example program with the native zelk-run and with the cross-built ones (aarch64
# under qemu, WebAssembly under Node.js) on the same command line, and compares what they
# write: every frame file byte for byte, the transcript, and the exit status. The examples'
# key scripts (tests/examples/NAME.keys) are played as in the test suite.
#
#   scripts/compare-targets.sh [STEPS]        (default 300; builds in build/release,
#                                              build/aarch64 and build/wasm, those present)
# Prints one line per example and target; exits non-zero when any output differs.
set -uo pipefail
cd "$(dirname "$0")/.."
steps="${1:-300}"
work="${COMPARE_WORK:-build/compare}"

native=build/release/runtime/headless/zelk-run
[ -x "$native" ] || { echo "compare-targets: build the release preset first ($native)" >&2; exit 2; }
declare -A runners=()
if [ -x build/aarch64/runtime/headless/zelk-run ]; then
  runners[aarch64]="qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/runtime/headless/zelk-run"
fi
if [ -f build/wasm/runtime/headless/zelk-run.js ]; then
  runners[node]="node --no-experimental-fetch --stack-size=4000 build/wasm/runtime/headless/zelk-run.js"
fi
[ ${#runners[@]} -gt 0 ] || { echo "compare-targets: no cross build to compare (build/aarch64, build/wasm)" >&2; exit 2; }

# run NAME OUT RUNNER... : one example into OUT/frames and OUT/transcript.txt, status in OUT/status
run() {
  local program=$1 out=$2
  shift 2
  local name keys=()
  name=$(basename "$program" .zl)
  [ -f "tests/examples/$name.keys" ] && keys=(--input "tests/examples/$name.keys")
  rm -rf "$out" && mkdir -p "$out"
  "$@" --fixed-step 20 --steps "$steps" --quiet --frames "$out/frames" --transcript "$out/transcript.txt" \
    "${keys[@]}" "$program" > /dev/null 2> "$out/stderr.txt"
  echo $? > "$out/status"
}

failed=0
for program in examples/*.zl; do
  name=$(basename "$program" .zl)
  run "$program" "$work/native/$name" "$native"
  frames=$(ls "$work/native/$name/frames" 2>/dev/null | wc -l)
  for target in "${!runners[@]}"; do
    # shellcheck disable=SC2086 # the runner is a command line
    run "$program" "$work/$target/$name" ${runners[$target]}
    verdict=same
    if ! cmp -s "$work/native/$name/status" "$work/$target/$name/status"; then
      verdict="exit status $(cat "$work/$target/$name/status") (native $(cat "$work/native/$name/status"))"
    elif ! cmp -s "$work/native/$name/transcript.txt" "$work/$target/$name/transcript.txt"; then
      verdict="transcript differs"
    elif ! diff -rq "$work/native/$name/frames" "$work/$target/$name/frames" > "$work/$target/$name/frames.diff" 2>&1; then
      verdict="$(wc -l < "$work/$target/$name/frames.diff") frame files differ or are missing"
    fi
    [ "$verdict" = same ] || failed=1
    printf '%-10s %-8s %4d frames, transcript and status: %s\n' "$name" "$target" "$frames" "$verdict"
  done
done
exit $failed
