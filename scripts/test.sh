#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/install-deps.sh
# Every test is built (a tree configured without them gets them back).
scripts/build.sh -DKORVEN_BUILD_TESTS=ON
cd "${KORVEN_BUILD_DIR:-build}"
# The tests mostly wait on the simulated boards' time (a whole run takes a
# few minutes of processor time over an hour of tests), so at least eight run
# at once however few cores there are; the longest ones start first.
jobs="$(nproc)"
[ "$jobs" -ge 8 ] || jobs=8
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error --parallel "$jobs"
