#!/usr/bin/env bash
# Checks the code blocks of the documentation against the built tools.
#
#   check_docs.sh ZLC ZKASM ZELK_RUN WORK_ROOT DOC...
#
# Fenced blocks are recognised by their info string:
#
#   ```zl program [steps=N] [status=N]
#            a whole program: compiled with zlc, assembled with zkasm and run twice with
#            zelk-run --quiet --transcript, with --fixed-step 20 and on the real clock; the
#            next block may be an ```input block (an input script for --input); then an
#            ```output block must follow, holding the transcript without its first line (the
#            banner), which both runs must print.
#            steps=N stops the runs after N scheduler steps (exit status 3 expected);
#            status=N sets the expected exit status (default 0, or 3 with steps).
#   ```zl file PATH
#            written to PATH in the document's directory, so later programs of the
#            same document can import it.
#   ```zl wrong
#            a program that must not compile: zlc exits with status 1; the next block
#            must be ```error, holding the " Error: " line of the report, or ```report,
#            holding all of standard error (warnings, the report and its hints).
#   ```zl right
#            a program that compiles and assembles without any diagnostic.
#   ```zl warns
#            a program that compiles and assembles; the next block must be ```warnings,
#            holding zlc's standard error (its warnings) exactly.
#   ```zl snippet
#            a few statements: placed in the INIT method of a class main that has the
#            fields a[20], x, y and k (and beside a class Ball), they must compile and
#            assemble without any diagnostic.
#
# Other blocks (plain ```zl fragments, shell lines, tables of text) are not checked.
# Every failure names the document and the line of the block's opening fence.
set -u

if [ $# -lt 5 ]; then
  echo "usage: check_docs.sh ZLC ZKASM ZELK_RUN WORK_ROOT DOC..." >&2
  exit 2
fi
zlc=$1 zkasm=$2 zelk_run=$3 work_root=$4
shift 4

failures=0
checked=0
fail() {  # where message
  echo "FAIL: $1: $2"
  failures=$((failures + 1))
}

source "$(dirname "${BASH_SOURCE[0]}")/doc_blocks.sh"

# Reads option=value words of an info string into the globals steps and status.
read_options() {
  steps= status=
  local word
  for word in "$@"; do
    case $word in
      steps=*) steps=${word#steps=} ;;
      status=*) status=${word#status=} ;;
    esac
  done
  if [ -z "$status" ]; then
    if [ -n "$steps" ]; then status=3; else status=0; fi
  fi
}

check_doc() {  # doc
  local doc=$1 name
  name=$(basename "$doc" .md)
  local work=$work_root/$name
  rm -rf "$work" && mkdir -p "$work/src" || exit 2
  split_blocks "$doc" "$work"

  local -a numbers=() lines=() infos=()
  local n line info
  while IFS=$'\t' read -r n line info; do
    numbers+=("$n") lines+=("$line") infos+=("$info")
  done <"$work/manifest"

  local i=0 count=${#numbers[@]}
  while [ "$i" -lt "$count" ]; do
    local where="$doc:${lines[$i]}"
    local block="$work/block-${numbers[$i]}.txt"
    read -r -a words <<<"${infos[$i]}"
    local next_info=
    [ $((i + 1)) -lt "$count" ] && next_info=${infos[$((i + 1))]}
    if [ "${infos[$i]}" = unterminated ]; then
      fail "$where" "a code block is not closed"
      i=$((i + 1)); continue
    fi
    if [ "${words[0]-}" != zl ]; then
      i=$((i + 1)); continue
    fi
    case ${words[1]-} in
      '')
        ;;  # a fragment, not checked
      program)
        read_options "${words[@]:2}"
        local input=
        if [ "$next_info" = input ]; then
          i=$((i + 1)); input="$work/block-${numbers[$i]}.txt"
          next_info=
          [ $((i + 1)) -lt "$count" ] && next_info=${infos[$((i + 1))]}
        fi
        if [ "$next_info" != output ]; then
          fail "$where" "a program block must be followed by an output block"
        else
          i=$((i + 1))
          run_program "$where" "$block" "$work/block-${numbers[$i]}.txt" "$input" "$work" "${lines[$((i))]}"
        fi
        ;;
      file)
        local path=${words[2]-}
        if [ -z "$path" ]; then
          fail "$where" "zl file needs a path"
        else
          mkdir -p "$(dirname "$work/src/$path")" && cp "$block" "$work/src/$path"
        fi
        ;;
      wrong)
        if [ "$next_info" != error ] && [ "$next_info" != report ]; then
          fail "$where" "a wrong program must be followed by an error or report block"
        else
          i=$((i + 1))
          check_wrong "$where" "$block" "$work/block-${numbers[$i]}.txt" "$next_info" "$work"
        fi
        ;;
      right)
        check_right "$where" "$block" "$work"
        ;;
      warns)
        if [ "$next_info" != warnings ]; then
          fail "$where" "a program that warns must be followed by a warnings block"
        else
          i=$((i + 1))
          check_warns "$where" "$block" "$work/block-${numbers[$i]}.txt" "$work"
        fi
        ;;
      snippet)
        wrap_snippet "$block" >"$block.zl"
        check_right "$where" "$block.zl" "$work"
        ;;
      *)
        fail "$where" "unknown block kind \"${infos[$i]}\""
        ;;
    esac
    i=$((i + 1))
  done
}

# Compiles BLOCK as src/program.zl in the document's source directory (so a report names
# the same file wherever the block stands); sets the globals prog (prog-LINE, the base name
# of the results) and compile_status; zlc's standard error is in src/prog-LINE.stderr.
compile_block() {  # where block work
  local line=${1##*:}
  prog=prog-$line
  cp "$2" "$3/src/program.zl"
  (cd "$3/src" && "$zlc" - program.zl) >"$3/src/$prog.zka" 2>"$3/src/$prog.stderr"
  compile_status=$?
}

run_program() {  # where block expected input work
  local where=$1 block=$2 expected=$3 input=$4 work=$5
  checked=$((checked + 1))
  compile_block "$where" "$block" "$work"
  if [ "$compile_status" != 0 ] || [ -s "$work/src/$prog.stderr" ]; then
    fail "$where" "zlc did not compile the program (status $compile_status)"
    cat "$work/src/$prog.stderr"
    return
  fi
  local run=$work/run-${where##*:}
  rm -rf "$run" && mkdir -p "$run"
  if ! "$zkasm" -o "$run/$prog.zkx" "$work/src/$prog.zka" 2>"$run/zkasm.stderr"; then
    fail "$where" "zkasm rejected the compiled program"
    cat "$run/zkasm.stderr"
    return
  fi
  # Each program runs twice: with a fixed step (reproducible) and on the real clock, as a
  # reader runs it; both must print the output block.
  local clock
  for clock in fixed real; do
    local args=(--quiet --timeout 60 --transcript "$run/transcript-$clock")
    [ "$clock" = fixed ] && args+=(--fixed-step 20)
    [ -n "$steps" ] && args+=(--steps "$steps")
    [ -n "$input" ] && args+=(--input "$input")
    (cd "$run" && "$zelk_run" "${args[@]}" "$prog.zkx") >"$run/stdout-$clock" 2>"$run/stderr-$clock"
    local actual=$?
    if [ "$actual" != "$status" ]; then
      fail "$where" "zelk-run ($clock clock) exited with status $actual, expected $status"
      cat "$run/stderr-$clock"
    fi
    # The transcript without the banner line, ending in a line end as the block does.
    tail -n +2 "$run/transcript-$clock" >"$run/shown-$clock"
    [ -n "$(tail -c 1 "$run/shown-$clock")" ] && printf '\n' >>"$run/shown-$clock"
    if ! cmp -s "$expected" "$run/shown-$clock"; then
      fail "$where" "the output ($clock clock) differs from the output block"
      diff -u "$expected" "$run/shown-$clock" | head -40
    fi
  done
}

check_wrong() {  # where block expected kind work
  local where=$1 expected=$3 kind=$4 work=$5
  checked=$((checked + 1))
  compile_block "$where" "$2" "$work"
  local stderr=$work/src/$prog.stderr
  if [ "$compile_status" != 1 ]; then
    fail "$where" "zlc exited with status $compile_status, expected 1"
    cat "$stderr"
    return
  fi
  if [ "$kind" = error ]; then
    grep -m 1 '^ Error: ' "$stderr" >"$stderr.shown"
  else
    cp "$stderr" "$stderr.shown"
  fi
  if ! cmp -s "$expected" "$stderr.shown"; then
    fail "$where" "zlc's report differs from the $kind block"
    diff -u "$expected" "$stderr.shown" | head -20
  fi
}

check_warns() {  # where block expected work
  local where=$1 expected=$3 work=$4
  checked=$((checked + 1))
  compile_block "$where" "$2" "$work"
  if [ "$compile_status" != 0 ]; then
    fail "$where" "zlc did not compile the program (status $compile_status)"
    cat "$work/src/$prog.stderr"
    return
  fi
  if ! cmp -s "$expected" "$work/src/$prog.stderr"; then
    fail "$where" "zlc's warnings differ from the warnings block"
    diff -u "$expected" "$work/src/$prog.stderr" | head -20
  fi
  if ! "$zkasm" -o "$work/src/$prog.zkx" "$work/src/$prog.zka" 2>"$work/src/$prog.zkasm"; then
    fail "$where" "zkasm rejected the program"
    cat "$work/src/$prog.zkasm"
  fi
}

wrap_snippet() {  # block
  printf 'class Ball {\n  int INIT() { }\n  int RUN() { delete(); }\n  int EVENT() { }\n}\n'
  printf 'class main {\n  volatile int a[20], x, y, k;\n  int INIT() {\n'
  cat "$1"
  printf '  }\n  int RUN() { delete(); }\n  int EVENT() { }\n}\n'
}

check_right() {  # where block work
  local where=$1 work=$3
  checked=$((checked + 1))
  compile_block "$where" "$2" "$work"
  if [ "$compile_status" != 0 ] || [ -s "$work/src/$prog.stderr" ]; then
    fail "$where" "zlc did not compile the corrected program (status $compile_status)"
    cat "$work/src/$prog.stderr"
    return
  fi
  if ! "$zkasm" -o "$work/src/$prog.zkx" "$work/src/$prog.zka" 2>"$work/src/$prog.zkasm"; then
    fail "$where" "zkasm rejected the corrected program"
    cat "$work/src/$prog.zkasm"
  fi
}

for doc in "$@"; do
  if [ ! -f "$doc" ]; then
    fail "$doc" "no such document"
    continue
  fi
  check_doc "$doc"
done

echo "$checked block(s) checked, $failures failure(s)"
[ "$failures" -eq 0 ]
