#!/usr/bin/env bash
# The corpus the fused sequences are chosen from, counted with zelk-dispatch: every example,
# every program block of the docs, every program of tests/programs, and the learner-shaped
# programs of bench/lang (not bench/lang/heldout, which is kept for checking), each .zl source
# compiled both ways (default code and -O). Prints what zelk-dispatch count prints (per
# program, per fused row, and with --propose N the table a greedy choice would build).
# Usage: bench/vm/dispatch_corpus.sh BUILD_DIR [zelk-dispatch count options...]
#   e.g. bench/vm/dispatch_corpus.sh build/release --propose 60 --min-gain 0.2
set -euo pipefail
build="$(cd "${1:?usage: $0 BUILD_DIR [OPTIONS...]}" && pwd)"
shift
tool="$build/bench/vm/zelk-dispatch"
[[ -x "$tool" ]] || { echo "$tool not built" >&2; exit 1; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The program blocks of a document as files of their own; "zl file PATH" blocks beside them,
# so that the programs can import them.
extract_docs() {  # doc directory
  mkdir -p "$2"
  awk -v dir="$2" -v doc="$(basename "$1" .md)" '
    /^```/ {
      if (!open) {
        open = 1; info = substr($0, 4); file = ""
        if (info ~ /^zl program/) file = dir "/" doc "-" NR ".zl"
        else if (info ~ /^zl file /) { split(info, w, " "); file = dir "/" w[3] }
        if (file != "") { d = file; sub(/\/[^\/]*$/, "", d); system("mkdir -p \"" d "\""); printf "" > file }
        next
      }
      if ($0 == "```") { open = 0; if (file != "") close(file); next }
    }
    open && file != "" { print > file }' "$1"
}

programs=()
for doc in "$root"/docs/*.md; do
  extract_docs "$doc" "$work/docs/$(basename "$doc" .md)"
done
while IFS= read -r -d '' f; do programs+=("$f"); done < <(find "$work/docs" -name '*-[0-9]*.zl' -print0 | sort -z)
for f in "$root"/examples/*.zl "$root"/examples/asm/*.zka "$root"/tests/programs/lang/*.zl \
         "$root"/tests/programs/asm/*.zka "$root"/bench/lang/*.zl; do
  programs+=("$f")
done
# Interactive programs get the key scripts their tests play.
args=()
for f in "${programs[@]}"; do
  base="$(basename "$f")"
  for script in "$root/tests/examples/${base%.zl}.keys" "${f%.*}.input"; do
    if [[ -f "$script" ]]; then args+=(--input "$script"); break; fi
  done
  args+=("$f")
done
cd "$work"
"$tool" count --both --steps 1500 --limit 30000000 "$@" "${args[@]}"
