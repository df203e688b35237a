#!/bin/sh
# usage: check_install.sh CMAKE BUILD_DIR PREFIX
cmake=$1 build=$2 prefix=$3
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }
status=0
for f in bin/zelk bin/zlc bin/zkasm bin/zelk-run share/zelk/examples/cube.zl share/zelk/examples/lib/shapes.zl \
         share/applications/zelk.desktop share/icons/hicolor/scalable/apps/zelk.svg; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; status=1; }
done
for p in zelk zlc zkasm zelk-run; do
  [ -x "$prefix/bin/$p" ] || { echo "not executable: bin/$p"; status=1; }
done
grep -q '^Exec=zelk %f$' "$prefix/share/applications/zelk.desktop" || { echo "desktop entry without Exec"; status=1; }
# The installed runner runs an installed example.
"$prefix/bin/zelk-run" --fixed-step 20 --steps 5 --quiet "$prefix/share/zelk/examples/hello.zl"
[ $? -eq 0 ] || { echo "installed zelk-run cannot run hello.zl"; status=1; }
[ $status -eq 0 ] && echo "install tree complete"
exit $status
