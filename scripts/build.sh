#!/usr/bin/env bash
# Configures and builds into ./build (or $KORVEN_BUILD_DIR) with every core
# (or $KORVEN_JOBS jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${KORVEN_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${KORVEN_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build_dir" --parallel "${KORVEN_JOBS:-$(nproc)}"
