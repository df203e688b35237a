#!/usr/bin/env bash
# Runs one end-to-end program test.
#
#   run_program.sh KIND ZLC ZKASM ZELK_RUN SOURCE_DIR WORK_ROOT PROGRAM [options]
#
# KIND is
#   run    PROGRAM is a .zl source: compile it with zlc, assemble with zkasm, run with
#          zelk-run and compare the transcript with NAME.expected
#   asm    PROGRAM is a hand-written .zka: assemble and run it, compare as for run
#   error  PROGRAM is a .zl source that must not compile: zlc exits with status 1 and its
#          standard error equals NAME.stderr.expected
# PROGRAM is relative to SOURCE_DIR; its expected files lie beside it. zlc is started in the
# program's directory with the bare file name, so the " File: " line of an error report
# does not depend on where the tree is checked out.
#
# Options:
#   --steps N    stop the run after N scheduler steps (zelk-run exits with status 3)
#   --status N   expected exit status of zelk-run (default 0, or 3 with --steps)
#   --zka        also compare the compiled assembly with NAME.zka.expected
#   --zlc-stderr for run: zlc's diagnostics that do not stop a compilation are expected;
#                compare its standard error with NAME.stderr.expected (else it must be empty)
#   --copy F     copy F from the program's directory into the run directory first
#   --input F    play the input script F (in the program's directory) during the run
#   --file F     after the run, compare the file F that the program wrote with F.expected
#   --optimize   compile with zlc -O; the transcript is compared without the register
#                report's Instruction, PC, SP and R1-R6 lines, which that code does not keep
#
# Everything is written under WORK_ROOT/PROGRAM-without-extension, which is emptied first;
# number files that a program reads and writes are relative to the program file, which
# is assembled into that directory.
set -u

if [ $# -lt 7 ]; then
  echo "usage: run_program.sh KIND ZLC ZKASM ZELK_RUN SOURCE_DIR WORK_ROOT PROGRAM [options]" >&2
  exit 2
fi
kind=$1 zlc=$2 zkasm=$3 zelk_run=$4 source_dir=$5 work_root=$6 program=$7
shift 7

steps= status= compare_zka=0 zlc_stderr=0 input= optimize=0
copies=() files=()
while [ $# -gt 0 ]; do
  case $1 in
    --steps) steps=$2; shift 2 ;;
    --status) status=$2; shift 2 ;;
    --zka) compare_zka=1; shift ;;
    --zlc-stderr) zlc_stderr=1; shift ;;
    --copy) copies+=("$2"); shift 2 ;;
    --input) input=$2; shift 2 ;;
    --file) files+=("$2"); shift 2 ;;
    --optimize) optimize=1; shift ;;
    *) echo "run_program.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$status" ]; then
  if [ -n "$steps" ]; then status=3; else status=0; fi
fi

program_dir=$(dirname "$source_dir/$program")
file_name=$(basename "$program")
name=${file_name%.*}
expected_base=$program_dir/$name
work=$work_root/${program%.*}
rm -rf "$work" && mkdir -p "$work" || exit 2

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Compares an actual output file with its expected file byte for byte, showing a diff.
same_file() {  # expected actual what
  if [ ! -f "$1" ]; then
    fail "$3: the expected file $1 is missing"
  elif [ ! -f "$2" ]; then
    fail "$3: $2 was not written"
  elif ! cmp -s "$1" "$2"; then
    fail "$3 differs from $1"
    diff -u "$1" "$2" | head -80
  fi
}

# The register report without the lines that depend on the code's own instructions.
mask_registers() {  # in out
  sed -E 's/^( Instruction  :| +PC  :| +SP  :| +R[1-6] :).*/\1 -/' "$1" >"$2"
}

compile() {  # writes $work/$name.zka, zlc's standard error and status
  local flags=()
  [ "$optimize" = 1 ] && flags+=(-O)
  (cd "$program_dir" && "$zlc" "${flags[@]+"${flags[@]}"}" - "$file_name") >"$work/$name.zka" 2>"$work/zlc.stderr"
  echo $? >"$work/zlc.status"
}

run() {  # runs $work/$name.zkx
  # The timeout only keeps a broken build from hanging the test run; no test relies on it.
  local args=(--fixed-step 20 --quiet --timeout 60 --transcript "$work/$name.transcript")
  [ -n "$steps" ] && args+=(--steps "$steps")
  [ -n "$input" ] && args+=(--input "$program_dir/$input")
  local f
  for f in "${copies[@]+"${copies[@]}"}"; do
    cp "$program_dir/$f" "$work/" || fail "cannot copy $f"
  done
  (cd "$work" && "$zelk_run" "${args[@]}" "$name.zkx") >"$work/run.stdout" 2>"$work/run.stderr"
  local actual=$?
  if [ "$actual" -ne "$status" ]; then
    fail "zelk-run exited with status $actual, expected $status"
    cat "$work/run.stderr"
  fi
  if [ "$optimize" = 1 ]; then
    if [ -f "$expected_base.expected" ] && [ -f "$work/$name.transcript" ]; then
      mask_registers "$expected_base.expected" "$work/expected.masked"
      mask_registers "$work/$name.transcript" "$work/transcript.masked"
      same_file "$work/expected.masked" "$work/transcript.masked" "the transcript (registers masked)"
    else
      same_file "$expected_base.expected" "$work/$name.transcript" "the transcript"
    fi
  else
    same_file "$expected_base.expected" "$work/$name.transcript" "the transcript"
  fi
  for f in "${files[@]+"${files[@]}"}"; do
    same_file "$program_dir/$f.expected" "$work/$f" "the written file $f"
  done
}

assemble() {  # $1: the .zka file
  if ! "$zkasm" -o "$work/$name.zkx" "$1" 2>"$work/zkasm.stderr"; then
    fail "zkasm rejected $1"
    cat "$work/zkasm.stderr"
    return 1
  fi
}

case $kind in
  run)
    compile
    if [ "$zlc_stderr" = 1 ]; then
      same_file "$expected_base.stderr.expected" "$work/zlc.stderr" "zlc's standard error"
    elif [ -s "$work/zlc.stderr" ]; then
      fail "zlc wrote diagnostics for $program"
      cat "$work/zlc.stderr"
    fi
    if [ "$(cat "$work/zlc.status")" != 0 ]; then
      fail "zlc exited with status $(cat "$work/zlc.status")"
    elif [ "$failures" = 0 ]; then
      [ "$compare_zka" = 1 ] && same_file "$expected_base.zka.expected" "$work/$name.zka" "the assembly"
      assemble "$work/$name.zka" && run
    fi
    ;;
  asm)
    assemble "$source_dir/$program" && run
    ;;
  error)
    compile
    actual=$(cat "$work/zlc.status")
    [ "$actual" = 1 ] || fail "zlc exited with status $actual, expected 1"
    same_file "$expected_base.stderr.expected" "$work/zlc.stderr" "zlc's standard error"
    ;;
  *)
    echo "run_program.sh: unknown kind $kind" >&2
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; outputs are in $work"
  exit 1
fi
exit 0
