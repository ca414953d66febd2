#!/usr/bin/env bash
# Installs what is missing, builds, starts four simulated instruments on the
# virtual ports /dev/ttyUSB9x, makes "settings.ini" beside the executable probe
# them (between them every test family: the compression tests with
# relaxation, the double compression, the triaxial, the rock triaxial and both
# variants of the shear tests) and starts the program. The simulated instruments stop when the program
# ends normally; a program killed (or crashed), or one that does not start
# because a copy of it runs, leaves them up with their state, as real
# controllers stay on, and the next run uses them again.
# "scripts/run.sh --stop-simulator" stops them. Arguments go to the program
# (e.g. --restore).
#
# KORVEN_SIMULATOR=0 starts the program alone, for real instruments.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build_dir="${KORVEN_BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$root/$build_dir" ;; esac

# The virtual ports need /dev; ask for root only when it is not writable.
sudo=""
[ -w /dev ] || sudo="sudo"
export KORVEN_SIM_STATE_DIR="$build_dir/run-sim"
sim=(env KORVEN_SIM_STATE_DIR="$KORVEN_SIM_STATE_DIR" tools/boardsim/start-sim.sh)
if [ "${1:-}" = --stop-simulator ]; then
    $sudo "${sim[@]}" stop
    exit 0
fi

LC_ALL=C.UTF-8 LANG=C.UTF-8 scripts/install-deps.sh

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found. Run it under a virtual display:  xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

# Only the program and the simulator's two tools, in the tree as it is: a
# tree the test command built is used as it stands.
LC_ALL=C.UTF-8 LANG=C.UTF-8 KORVEN_BUILD_DIR="$build_dir" scripts/build.sh -- korven korven-boardsim korven-simsettings

program="$build_dir/src/app/korven"
program_dir="$(dirname "$program")"

if [ "${KORVEN_SIMULATOR:-1}" = 0 ]; then
    exec "$program" "$@"
fi

# The links of simulated instruments that are still up from an earlier run.
running_links() {
    local kind pid link
    [ -f "$KORVEN_SIM_STATE_DIR/pids" ] || return 0
    while read -r kind pid link; do
        if [ "$kind" = socat ] && kill -0 "$pid" 2>/dev/null && [ -L "$link" ]; then echo "$link"; fi
    done < "$KORVEN_SIM_STATE_DIR/pids"
}
# In the order of their names, so that each keeps its model below.
links=($(running_links | sort -V))
count=4
if [ "${#links[@]}" -ne "$count" ]; then
    # Half of an earlier set is of no use: start afresh.
    $sudo "${sim[@]}" stop >/dev/null
    # Four neighbouring free names among /dev/ttyUSB90 ... /dev/ttyUSB97, so
    # that two sets fit (the tests leave these names alone).
    first=""
    for candidate in 90 94; do
        free=1
        for ((i = 0; i < count; i++)); do
            if [ -e "/dev/ttyUSB$((candidate + i))" ] || [ -L "/dev/ttyUSB$((candidate + i))" ]; then free=0; fi
        done
        if [ "$free" = 1 ]; then
            first=$candidate
            break
        fi
    done
    if [ -z "$first" ]; then
        echo "run.sh: no four free names among /dev/ttyUSB90 ... /dev/ttyUSB97" >&2
        exit 1
    fi
    # One controller board at bus address 1 on each port.
    $sudo "${sim[@]}" start --count "$count" --first "$first" --sim "$build_dir/tools/boardsim/korven-boardsim" -- --addresses 1
    links=()
    for ((i = 0; i < count; i++)); do links+=("/dev/ttyUSB$((first + i))"); done
else
    echo "simulated instruments still up: ${links[*]}"
fi
# Stopped when the program ends normally, or the script itself is ended
# before or while it runs; kept up when the program died by a signal, or
# refused to start because a copy of it runs (that copy uses them, or a
# killed one is still on its way out and the next start resumes on them).
keep_simulator=0
end_simulator() {
    if [ "$keep_simulator" = 1 ]; then
        echo "simulated instruments left up: ${links[*]} (scripts/run.sh --stop-simulator stops them)"
    else
        $sudo "${sim[@]}" stop >/dev/null || true
    fi
}
trap end_simulator EXIT
trap 'exit 130' INT TERM

ports=()
for link in "${links[@]}"; do ports+=("$(basename "$link")=1"); done
# Each test family on one of the four: the first is an odometer for the
# compression tests with a shear carriage of the second variant (model 4); the
# second the double compression frame (model 5), also with an odometer; the
# third a triaxial frame with a shear carriage (model 6); the fourth the 25 t
# rock frame with volumeters (model 13), for the rock and the triaxial tests.
# Each second unit is on the board's second loading axis.
ports[0]="${ports[0]}:model=4:chamber=2"
ports[1]="${ports[1]}:model=5:chamber=2"
ports[2]="${ports[2]}:model=6"
ports[3]="${ports[3]}:model=13"
"$build_dir/tools/simsettings/korven-simsettings" --relaxation "$program_dir" "${ports[@]}"
echo "settings.ini ($program_dir) probes: ${ports[*]}"

status=0
"$program" "$@" || status=$?
# 128 + the signal's number: killed; 2: a copy of the program runs.
if [ "$status" -gt 128 ] || [ "$status" = 2 ]; then keep_simulator=1; fi
exit $status
