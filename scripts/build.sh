#!/usr/bin/env bash
# Configures and builds into ./build (or $KORVEN_BUILD_DIR) with every core
# (or $KORVEN_JOBS jobs).
#
#   scripts/build.sh [cmake options...] [-- targets...]
#
# The tree is configured as it is (options given are added to its cache), so
# the run and the test commands share one build in either order; with targets
# only those (and what they need) are built.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${KORVEN_BUILD_DIR:-build}"
options=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = -- ]; then
        shift
        targets=("$@")
        break
    fi
    options+=("$1")
    shift
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${KORVEN_BUILD_TYPE:-RelWithDebInfo}" "${options[@]}"
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
cmake --build "$build_dir" --parallel "${KORVEN_JOBS:-$(nproc)}" "${target_args[@]}"
