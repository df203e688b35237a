#!/bin/sh
# Runs one example twice for a fixed number of steps, compiled by zlc -O and by the default
# code generator, and fails unless both end the same way with the same transcript and the
# same last frame. The register report's Instruction, PC, SP and R1-R6 lines are not compared
# (the optimized code does not keep them).
#   run_example_optimized.sh ZLC ZKASM ZELK_RUN PROGRAM.zl WORKDIR STEPS [more zelk-run options]
set -u
zlc=$1 zkasm=$2 zelk_run=$3 program=$4 work=$5 steps=$6
shift 6
rm -rf "$work" && mkdir -p "$work/default" "$work/optimized" || exit 1
dir=$(dirname "$program") name=$(basename "$program" .zl)

fail() {
  echo "FAIL: $program: $1"
  exit 1
}

(cd "$dir" && "$zlc" -O - "$name.zl") > "$work/optimized/$name.zka" 2> "$work/zlc.stderr" || fail "zlc -O failed"
[ -s "$work/zlc.stderr" ] && fail "zlc -O wrote diagnostics: $(cat "$work/zlc.stderr")"
"$zkasm" -o "$work/optimized/$name.zkx" "$work/optimized/$name.zka" || fail "zkasm rejected the -O code"

run() {  # variant program [zelk-run options]
  variant=$1 file=$2
  shift 2
  "$zelk_run" --fixed-step 20 --steps "$steps" --timeout 120 --quiet \
      --transcript "$work/$variant/transcript.txt" --screenshot "$work/$variant/last.png" --at "$steps" \
      "$@" "$file" 2> "$work/$variant/stderr.txt"
  echo $? > "$work/$variant/status"
  sed -E 's/^( Instruction  :| +PC  :| +SP  :| +R[1-6] :).*/\1 -/' "$work/$variant/transcript.txt" \
      > "$work/$variant/masked.txt"
}
run default "$program" "$@"
run optimized "$work/optimized/$name.zkx" "$@"

cmp -s "$work/default/status" "$work/optimized/status" ||
  fail "exit status $(cat "$work/optimized/status") with -O, $(cat "$work/default/status") without"
cmp -s "$work/default/masked.txt" "$work/optimized/masked.txt" || {
  diff "$work/default/masked.txt" "$work/optimized/masked.txt" | head -20
  fail "the transcripts differ"
}
if [ -f "$work/default/last.png" ] || [ -f "$work/optimized/last.png" ]; then
  cmp -s "$work/default/last.png" "$work/optimized/last.png" || fail "the last frames differ"
fi
echo "ok: $program with -O (exit status $(cat "$work/optimized/status"))"
