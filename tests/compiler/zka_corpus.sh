#!/usr/bin/env bash
# Compiles every program of the repository with both code generators, so that two builds of
# zlc can be compared line for line (a change of the compiler's insides must not change its
# output).
#
#   zka_corpus.sh write ZLC OUT             writes the results of ZLC into the folder OUT
#   zka_corpus.sh compare OLD_ZLC NEW_ZLC   writes both and lists every difference (status 1)
#
# The programs: every .zl file of the repository (examples, tests/programs, benchmarks, fuzz
# corpora, golden scenes, fixtures), compiled in its own folder so that imports resolve, and
# every checked zl block of docs/*.md (programs, files imported by later blocks, programs
# that must or must not compile, and snippets wrapped in the class the docs test uses).
# For each program and generator the folder holds the .zka text written to standard output,
# standard error and the exit status (a failed compilation keeps its partial text), and the
# source map that the file form (zlc NAME.zl) writes beside its output.
#
# Before a change of the compiler: build zlc from the branch point, `write` its results, then
# `compare` (or diff -r against them) after the change.
set -u

usage() {
  echo "usage: zka_corpus.sh write ZLC OUT | compare OLD_ZLC NEW_ZLC" >&2
  exit 2
}

root=$(cd "$(dirname "$0")/../.." && pwd)

# compile_one ZLC DIR NAME RESULT: NAME compiled in DIR (which may be written to), default
# and -O, into RESULT.zka, RESULT.O.zka, RESULT.map, RESULT.O.map and RESULT.log.
compile_one() {
  local zlc=$1 dir=$2 name=$3 result=$4 status
  local stem=${name%.zl}
  mkdir -p "$(dirname "$result")"
  : >"$result.log"
  for option in "" -O; do
    local out=$result
    [ -n "$option" ] && out=$result.O
    # shellcheck disable=SC2086  # an empty option is no argument
    (cd "$dir" && "$zlc" $option - "$name") >"$out.zka" 2>"$result.stderr"
    status=$?
    { echo "== zlc $option -: status $status"; cat "$result.stderr"; } >>"$result.log"
    rm -f "$dir/$stem.zka.map"
    # shellcheck disable=SC2086
    (cd "$dir" && "$zlc" $option "$name") >/dev/null 2>&1
    status=$?
    echo "== zlc $option: status $status" >>"$result.log"
    if [ -f "$dir/$stem.zka.map" ]; then
      mv "$dir/$stem.zka.map" "$out.map"
      cmp -s "$dir/$stem.zka" "$out.zka" || echo "the file form wrote other text" >>"$result.log"
    fi
    rm -f "$result.stderr" "$dir/$stem.zka"
  done
}

wrap_snippet() {  # the class around a snippet, as tests/docs/check_docs.sh writes it
  printf 'class Ball {\n  int INIT() { }\n  int RUN() { delete(); }\n  int EVENT() { }\n}\n'
  printf 'class main {\n  volatile int a[20], x, y, k;\n  int INIT() {\n'
  cat "$1"
  printf '  }\n  int RUN() { delete(); }\n  int EVENT() { }\n}\n'
}

source "$(dirname "${BASH_SOURCE[0]}")/../docs/doc_blocks.sh"

# The checked zl blocks of one document, in order: files are written where later blocks
# import them, every other block is compiled as src/program.zl.
compile_doc() {  # zlc doc out work
  local zlc=$1 doc=$2 out=$3 work=$4 name
  name=$(basename "$doc" .md)
  rm -rf "${work:?}/$name" && mkdir -p "$work/$name/src"
  split_blocks "$doc" "$work/$name"
  local n line info kind
  while IFS=$'\t' read -r n line info; do
    read -r -a words <<<"$info"
    [ "${words[0]-}" = zl ] || continue
    kind=${words[1]-}
    local block=$work/$name/block-$n.txt
    case $kind in
      file)
        mkdir -p "$(dirname "$work/$name/src/${words[2]}")"
        cp "$block" "$work/$name/src/${words[2]}"
        ;;
      program | right | warns | wrong | snippet)
        if [ "$kind" = snippet ]; then
          wrap_snippet "$block" >"$work/$name/src/program.zl"
        else
          cp "$block" "$work/$name/src/program.zl"
        fi
        compile_one "$zlc" "$work/$name/src" program.zl "$out/docs/$name-$line"
        ;;
    esac
  done <"$work/$name/manifest"
}

write_corpus() {  # zlc out
  local zlc=$1 out=$2 file count=0
  zlc=$(cd "$(dirname "$zlc")" && pwd)/$(basename "$zlc")
  rm -rf "${out:?}" && mkdir -p "$out"
  local work files
  work=$(mktemp -d)
  # The sources as links in a tree of their own, so the file form writes its output there.
  files=$(cd "$root" && find . -name build -prune -o -name .git -prune -o -name '*.zl' -print | sed 's|^\./||' | sort)
  while IFS= read -r file; do
    mkdir -p "$work/tree/$(dirname "$file")" && ln -s "$root/$file" "$work/tree/$file"
  done <<<"$files"
  while IFS= read -r file; do
    compile_one "$zlc" "$work/tree/$(dirname "$file")" "$(basename "$file")" "$out/files/${file%.zl}"
    count=$((count + 1))
  done <<<"$files"
  for file in "$root"/docs/*.md; do
    compile_doc "$zlc" "$file" "$out" "$work"
  done
  rm -rf "$work"
  # Each build of zlc reads the standard library from its own source tree: its folder is
  # written as <lib> so that two builds compare.
  find "$out" \( -name '*.map' -o -name '*.log' \) -exec sed -i -E 's#[^[:space:]]*/lib/([^/[:space:]]+\.zl)#<lib>/\1#g' {} +
  echo "$count files and $(find "$out/docs" -name '*.log' 2>/dev/null | wc -l) doc blocks compiled into $out"
}

case ${1-} in
  write)
    [ $# -eq 3 ] || usage
    write_corpus "$2" "$3"
    ;;
  compare)
    [ $# -eq 3 ] || usage
    work=$(mktemp -d)
    write_corpus "$2" "$work/old" && write_corpus "$3" "$work/new"
    if diff -r "$work/old" "$work/new" >"$work/diff"; then
      echo "no differences"
      rm -rf "$work"
    else
      head -100 "$work/diff"
      echo "differences: $work/diff"
      exit 1
    fi
    ;;
  *) usage ;;
esac
