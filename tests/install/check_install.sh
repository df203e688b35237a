#!/bin/sh
# usage: check_install.sh CMAKE BUILD_DIR PREFIX
cmake=$1 build=$2 prefix=$3
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }
status=0
for f in bin/zelk bin/zlc bin/zkasm bin/zelk-run share/zelk/lib/shapes.zl share/zelk/examples/cube.zl \
         share/applications/zelk.desktop share/icons/hicolor/scalable/apps/zelk.svg \
         share/icons/hicolor/48x48/apps/zelk.png share/mime/packages/zelk.xml \
         share/man/man1/zlc.1.gz share/man/man1/zkasm.1.gz share/man/man1/zelk-run.1.gz share/man/man1/zelk.1.gz \
         share/doc/zelk/copyright share/doc/zelk/changelog.gz share/doc/zelk/README.md share/doc/zelk/docs/language.md \
         share/vim/addons/syntax/zl.vim share/vim/addons/ftdetect/zl.vim share/vim/registry/zelk.yaml \
         share/zelk/vscode/package.json share/zelk/vscode/syntaxes/zl.tmLanguage.json; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; status=1; }
done
for p in zelk zlc zkasm zelk-run; do
  [ -x "$prefix/bin/$p" ] || { echo "not executable: bin/$p"; status=1; }
done
# The icons are of the size their folder names.
for size in 16 32 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x$size/apps/zelk.png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
      { echo "not a ${size}x$size icon: $(file "$prefix/share/icons/hicolor/${size}x$size/apps/zelk.png")"; status=1; }
done
# Only sources among the examples, no scripts among the docs.
find "$prefix/share/zelk/examples" -type f ! -name '*.zl' ! -name '*.zka' | grep . && { echo "not a source among the examples"; status=1; }
find "$prefix/share/doc/zelk" -name '*.sh' | grep . && { echo "a script among the docs"; status=1; }
grep -q '^Exec=zelk %f$' "$prefix/share/applications/zelk.desktop" || { echo "desktop entry without Exec"; status=1; }
# The installed runner runs an installed example.
"$prefix/bin/zelk-run" --fixed-step 20 --steps 5 --quiet "$prefix/share/zelk/examples/hello.zl"
[ $? -eq 0 ] || { echo "installed zelk-run cannot run hello.zl"; status=1; }
# The installed programs find the installed standard library from any folder: a program in a
# temporary folder imports shapes.zl. Its copy without NewObject calls MakeBox with no object,
# so the run-time error names the library file that the run took MakeBox from.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/box.zl" <<'EOF'
import "shapes.zl";
class main extends Shape {
  int INIT() { NewObject(BOX_CORNERS, BOX_FACES); MakeBox(100, 100, 100, 4); Number(CountVertex()); }
  int RUN() { delete(); }
  int EVENT() { }
}
EOF
sed 's/NewObject(BOX_CORNERS, BOX_FACES); //' "$work/box.zl" > "$work/nobox.zl"
library=$prefix/share/zelk/lib/shapes.zl
(cd "$work" && "$prefix/bin/zelk-run" --fixed-step 20 --quiet --transcript box.txt box.zl) >/dev/null 2>&1 &&
    grep -qx 8 "$work/box.txt" || { echo "installed zelk-run cannot run a program importing shapes.zl"; status=1; }
(cd "$work" && "$prefix/bin/zelk-run" --fixed-step 20 --quiet --transcript nobox.txt nobox.zl) >/dev/null 2>&1
grep -q "^at $library:[0-9]* in Shape.MakeBox$" "$work/nobox.txt" ||
    { echo "installed zelk-run does not read $library"; cat "$work/nobox.txt"; status=1; }
(cd "$work" && "$prefix/bin/zlc" box.zl) >/dev/null 2>&1 && grep -q "	$library$" "$work/box.zka.map" ||
    { echo "installed zlc does not read $library"; status=1; }
[ $status -eq 0 ] && echo "install tree complete"
exit $status
