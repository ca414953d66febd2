#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/install-deps.sh
KORVEN_BUILD_TESTS=OFF scripts/build.sh -DKORVEN_BUILD_TESTS=OFF
build_dir="${KORVEN_BUILD_DIR:-build}"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found. Run it under a virtual display:  xvfb-run -a scripts/run.sh" >&2
    exit 1
fi
exec "$build_dir/src/frame/app/korven" "$@"
