#!/usr/bin/env bash
# The main job: builds the release configuration and runs a demo program.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
echo "demo: not wired yet"
