#!/usr/bin/env bash
# Builds every deliverable and runs the system's main job with what exists so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${JV_RUN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJV_BUILD_TESTS=OFF -DJV_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
cmake --install "$build" --prefix "$build/install" >/dev/null
echo "run: built every deliverable into $build/install"
