#!/usr/bin/env bash
# The browser page.
#   scripts/web.sh build          the static site in build/web/site (builds the wasm preset's
#                                 zelk-web first; needs web/node_modules from install-deps.sh)
#   scripts/web.sh serve [PORT]   serves it on http://127.0.0.1:PORT/ (8080 by default)
#   scripts/web.sh test           the browser tests in Chromium (after build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
site=build/web/site

need_packages() {
  if [ ! -d web/node_modules/esbuild ]; then
    echo "web.sh: web/node_modules is missing: run scripts/install-deps.sh (or: cd web && npm ci)" >&2
    exit 1
  fi
}

case "${1:-}" in
  build)
    need_packages
    export NODE_PATH=/usr/share/nodejs
    [ -f build/wasm/CMakeCache.txt ] || cmake --preset wasm >/dev/null
    cmake --build --preset wasm --target zelk-web
    node web/build.mjs "$root" build/wasm/runtime/web "$site"
    ;;
  serve)
    [ -f "$site/index.html" ] || { echo "web.sh: no site yet: run scripts/web.sh build" >&2; exit 1; }
    exec node web/serve.mjs "$site" "${2:-8080}"
    ;;
  test)
    need_packages
    [ -f "$site/index.html" ] || { echo "web.sh: no site yet: run scripts/web.sh build" >&2; exit 1; }
    exec node web/test/browser_test.mjs "$root" "${@:2}"
    ;;
  *)
    echo "usage: scripts/web.sh build | serve [PORT] | test" >&2
    exit 2
    ;;
esac
