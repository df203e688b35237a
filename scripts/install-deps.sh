#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and benchmark.
# Idempotent: packages already present are left alone. Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev            # libFuzzer and the sanitizer runtimes
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libpng-dev
  libgif-dev libimagequant-dev     # zelk-run --gif: GIF writer and palette quantisation
  libfreetype-dev libfontconfig-dev fontconfig fonts-liberation
  libasound2-dev                   # ALSA sequencer MIDI output
  libfluidsynth-dev timgm6mb-soundfont   # the built-in synthesizer and its General MIDI SoundFont
  qt6-base-dev qt6-base-dev-tools libgl-dev   # the desktop app (Qt 6 Widgets)
  xvfb xauth xdotool x11-apps x11-utils   # the desktop app under a virtual display (tests, demo)
  openbox                          # a window manager for the tests of the app's window places
  lua5.4                           # the side-by-side benchmark of bench/lang/
  dpkg-dev file lintian man-db     # the Debian package: cpack's dependencies (dpkg-shlibdeps), its checks
  # The cross builds (presets aarch64 and wasm) and their test runners; both build GoogleTest
  # from the googletest package's sources.
  g++-aarch64-linux-gnu libc6-arm64-cross qemu-user   # aarch64, tests under qemu-aarch64
  emscripten node-acorn nodejs     # WebAssembly (Debian's emscripten, no ports), tests under Node.js
  chromium                         # the browser page's tests (driven headless by puppeteer-core)
)

# The browser page's JavaScript packages (web/package-lock.json), installed once here so that
# scripts/web.sh build downloads nothing. npm comes with Node.js; Debian's npm only where it does not.
web_packages() {
  local here
  here="$(cd "$(dirname "$0")/.." && pwd)"
  if ! command -v npm >/dev/null 2>&1; then
    ${SUDO:-} apt-get install -y -q --no-install-recommends npm
  fi
  # The lock file's hash, kept beside the packages, says whether they are the locked ones.
  local hash
  hash="$(sha256sum "$here/web/package-lock.json" | cut -d' ' -f1)"
  if [ "$(cat "$here/web/node_modules/.lock-hash" 2>/dev/null)" != "$hash" ]; then
    (cd "$here/web" && npm ci --no-audit --no-fund)
    echo "$hash" > "$here/web/node_modules/.lock-hash"
  fi
  echo "install-deps: web/node_modules ready"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  web_packages
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fc-cache -f >/dev/null 2>&1 || true
echo "install-deps: installed ${missing[*]}"
web_packages
