#!/bin/sh
# For every program: --help and --version exit 0 and print on standard output only; --version
# prints "PROGRAM (Zelk) VERSION"; the man page's footer names the same version; the options
# --help lists (lines "  -x ..." or "  --xxx ...") are exactly those the man page's OPTIONS
# section describes (".TP" followed by ".B -x" or ".BI --xxx ...").
# usage: check_help_and_man.sh VERSION MAN_DIR NAME=PATH...
version=$1 man_dir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

for entry in "$@"; do
  name=${entry%%=*} exe=${entry#*=}
  page=$man_dir/$name.1
  [ -f "$page" ] || { fail "$name: no man page $page"; continue; }
  for option in --help --version; do
    # No display: the texts need no window system, the desktop app's included.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" $option >"$work/out" 2>"$work/err"
    code=$?
    [ $code -eq 0 ] || fail "$name $option: exit status $code"
    [ -s "$work/out" ] || fail "$name $option: nothing on standard output"
    [ -s "$work/err" ] && fail "$name $option: wrote on standard error: $(head -n 3 "$work/err")"
    cp "$work/out" "$work/$name$option"
  done
  [ "$(cat "$work/$name--version")" = "$name (Zelk) $version" ] ||
      fail "$name --version: \"$(cat "$work/$name--version")\", not \"$name (Zelk) $version\""
  grep -q "^\.TH [^ ]* 1 \"[^\"]*\" \"Zelk $version\"" "$page" || fail "$name.1: the footer is not \"Zelk $version\""

  sed -n 's/^  \(--*[A-Za-z][-A-Za-z=]*\).*/\1/p' "$work/$name--help" | sort -u >"$work/help-options"
  awk '/^\.SH/ { options = ($2 == "OPTIONS") } options && previous == ".TP" { print $2 } { previous = $1 }' "$page" |
      sed 's/\\-/-/g; s/"//g' | sort -u >"$work/man-options"
  [ -s "$work/help-options" ] || fail "$name --help lists no option"
  if ! cmp -s "$work/help-options" "$work/man-options"; then
    fail "$name: --help and the man page describe different options (< --help, > man page):"
    diff "$work/help-options" "$work/man-options" | grep '^[<>]'
  fi
done
[ $status -eq 0 ] && echo "help, version and man pages agree for $#" programs
exit $status
