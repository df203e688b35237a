#!/bin/sh
# Runs one example program headless for a fixed number of steps and fails if it does not
# compile, ends through a run-time error, or never presents a frame. The program runs as a
# copy alone in the work directory, as a learner's copy would: an example is one file, and
# what it imports comes from the standard library.
#   run_example.sh ZELK_RUN PROGRAM.zl WORKDIR STEPS EXPECT [more zelk-run options]
# EXPECT is a file of lines that must each appear in the transcript, or - for none.
set -u
zelk_run=$1 program=$2 work=$3 steps=$4 expect=$5
shift 5
rm -rf "$work" && mkdir -p "$work/program" || exit 1
cp "$program" "$work/program/" || exit 1

# The real-time bound only keeps a hanging run from blocking the suite.
"$zelk_run" --fixed-step 20 --steps "$steps" --timeout 120 --quiet \
    --transcript "$work/transcript.txt" --screenshot "$work/last.png" --at "$steps" \
    "$@" "$work/program/$(basename "$program")" 2> "$work/stderr.txt"
status=$?

fail() {
  echo "FAIL: $program: $1"
  echo "--- stderr"; cat "$work/stderr.txt"
  echo "--- transcript"; cat "$work/transcript.txt" 2>/dev/null
  exit 1
}

# 0: the program finished by itself; 3: stopped by --steps. Anything else is a failure
# (1: did not compile or assemble, 4: run-time error).
case $status in
  0|3) ;;
  *) fail "zelk-run exit status $status" ;;
esac
# The run-time error report lists the registers, starting with the object count.
if grep -q '# of Object' "$work/transcript.txt"; then fail "run-time error report"; fi
if [ "$status" = 3 ] && [ ! -s "$work/last.png" ]; then fail "no frame presented in step $steps"; fi
if [ "$expect" != - ]; then
  while IFS= read -r line; do
    grep -qxF -- "$line" "$work/transcript.txt" || fail "no line '$line' in the transcript"
  done < "$expect"
fi
echo "ok: $program (exit status $status)"
