# Sourced by tests/docs/check_docs.sh and tests/compiler/zka_corpus.sh.

# Splits DOC into blocks: WORK/block-N.txt holds the text of block N and the manifest
# has one line "N<TAB>LINE<TAB>INFO" per block, in document order.
split_blocks() {  # doc work
  awk -v dir="$2" '
    BEGIN { n = 0; open = 0 }
    /^```/ {
      if (!open) {
        open = 1; n++; info = substr($0, 4); sub(/[ \t]+$/, "", info)
        file = dir "/block-" n ".txt"; printf "" > file
        printf "%d\t%d\t%s\n", n, NR, info > (dir "/manifest")
        next
      }
      if ($0 == "```") { open = 0; close(file); next }
    }
    open { print > file }
    END {
      if (open) { printf "%d\t%d\tunterminated\n", n + 1, NR > (dir "/manifest") }
    }' "$1"
  touch "$2/manifest"
}
