#!/usr/bin/env bash
# Builds the Debian package in a configured and built release directory, checks it with
# lintian (any error fails), installs it on this machine, runs the installed zelk-run on an
# installed example and removes the package again (ZELK_KEEP_PACKAGE=1 keeps it).
# Installing needs root or a working `sudo -n`; without either that part is skipped.
# A cross build's package (build/aarch64) is checked with lintian, its Depends against the
# libraries its programs need, and its zelk-run is run unpacked through the build's emulator.
# usage: scripts/check-deb.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

rm -f "$build"/zelk_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || { echo "cpack failed"; (cd "$build" && cpack -G DEB); exit 1; }
deb=$(ls "$build"/zelk_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends

echo "lintian:"
lintian --fail-on error --display-level '>=warning' "$deb" || { echo "lintian reports errors"; exit 1; }

# A package for another architecture (from a cross build) cannot be installed here: its
# dependencies are checked against the libraries its programs need, and its programs run from
# the unpacked package through the build's emulator.
architecture=$(dpkg-deb --field "$deb" Architecture)
if [ "$architecture" != "$(dpkg --print-architecture)" ]; then
  root=/usr/$(dpkg-architecture -a "$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null)
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt" | tr ';' ' ')
  [ -n "$emulator" ] || { echo "check-deb: no emulator for $architecture in $build"; exit 1; }
  depends=", $(dpkg-deb --field "$deb" Depends),"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  dpkg-deb -x "$deb" "$work/root"
  status=0
  for program in "$work"/root/usr/bin/*; do
    for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      # The package that holds the library in the cross root, by its name on the target.
      owner=$(dpkg -S "$root/lib/$library" 2>/dev/null | cut -d: -f1) || owner=""
      package=${owner%-"$architecture"-cross}
      if [ -z "$owner" ]; then
        echo "$(basename "$program") needs $library, which no package holds in $root"; status=1
      elif ! printf '%s' "$depends" | grep -Eq "[ ,]$(printf '%s' "$package" | sed 's/[+.]/\\&/g')[ ,]"; then
        echo "$(basename "$program") needs $library ($package), which Depends does not name"; status=1
      fi
    done
    # shellcheck disable=SC2086 # the emulator is a command line
    $emulator "$program" --version >/dev/null || { echo "packaged $(basename "$program") --version fails"; status=1; }
  done
  # The packaged zelk-run on a packaged example, as below for an installed package.
  code=0
  (cd "$work" && $emulator root/usr/bin/zelk-run --fixed-step 20 --steps 50 --quiet --frames frames --every 48 \
      root/usr/share/zelk/examples/solar.zl) || code=$?
  [ $code -eq 3 ] || { echo "packaged zelk-run on solar.zl: exit status $code, not 3"; status=1; }
  [ -s "$work/frames/frame-000049.png" ] || { echo "packaged zelk-run drew no frame 49"; status=1; }
  [ $status -eq 0 ] && echo "check-deb: the $architecture package names the libraries its programs need, and its zelk-run runs a packaged example"
  exit $status
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  echo "check-deb: not root and no sudo without a password: the package is not installed or run"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get install -y -q --no-install-recommends "./$deb" >/dev/null
status=0
/usr/bin/zelk-run --version
# From a folder of its own, as a user would: solar.zl imports the installed standard library.
# 50 steps end it by the bound (status 3), after 49 frames (the first step only starts it).
work=$(mktemp -d)
code=0
(cd "$work" && /usr/bin/zelk-run --fixed-step 20 --steps 50 --quiet --frames frames --every 48 \
    /usr/share/zelk/examples/solar.zl) || code=$?
[ $code -eq 3 ] || { echo "installed zelk-run on solar.zl: exit status $code, not 3"; status=1; }
[ -s "$work/frames/frame-000049.png" ] || { echo "installed zelk-run drew no frame 49"; status=1; }
rm -rf "$work"
man -w zelk-run >/dev/null 2>&1 || [ ! -x /usr/bin/man ] || { echo "man cannot find zelk-run(1)"; status=1; }
if [ "${ZELK_KEEP_PACKAGE:-0}" != 1 ]; then
  "${as_root[@]}" apt-get remove -y -q zelk >/dev/null
fi
[ $status -eq 0 ] && echo "check-deb: the installed zelk-run runs an installed example"
exit $status
