#!/usr/bin/env bash
# The main job: builds the release configuration and runs a demo program with zelk-run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release
build/release/runtime/headless/zelk-run examples/asm/ping_pong.zka
