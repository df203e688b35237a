#!/usr/bin/env bash
# Builds the release configuration and prints every benchmark figure (nothing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
for script in bench/*/run.sh; do
  echo "== $script"
  bash "$script" build/release
done
