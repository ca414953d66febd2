#!/usr/bin/env bash
# Simulated instruments on pseudo-terminals: for every instrument a socat pty
# pair whose program end is linked as /dev/ttyUSB90, /dev/ttyUSB91, ... and a
# korven-boardsim serving the other end.
#
#   start-sim.sh start [options] [-- simulator options]   start in the background
#   start-sim.sh run   [options] [-- simulator options]   the same in the foreground; Ctrl-C stops
#   start-sim.sh stop                                      stop what "start" started
#   start-sim.sh status                                    list what runs
#
# Options:
#   --count N       number of instruments (default 3)
#   --first N       number of the first link, ttyUSB<N> (default 90)
#   --link-dir DIR  folder of the links (default /dev, which needs root)
#   --sim PATH      simulator executable (default <build>/tools/boardsim/korven-boardsim)
# Simulator options after "--" go to every simulator (default: address 1 each).
# KORVEN_SIM_STATE_DIR sets where pids and logs are kept. Each simulator reads
# its test controls (see README.md) from the pipe board<N>.ctl there, e.g.
#   echo mute > "$KORVEN_SIM_STATE_DIR/board90.ctl"
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
state_dir="${KORVEN_SIM_STATE_DIR:-${XDG_RUNTIME_DIR:-/tmp}/korven-boardsim}"
pid_file="$state_dir/pids"

count=3
first=90
link_dir=/dev
sim="$root/${KORVEN_BUILD_DIR:-build}/tools/boardsim/korven-boardsim"
sim_options=()

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; }
die() { echo "start-sim.sh: $*" >&2; exit 1; }

wait_for() {  # wait_for <tries of 50 ms> <command...>
    local tries=$1; shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

stop_all() {
    [ -f "$pid_file" ] || { echo "nothing to stop"; return 0; }
    local kind pid link
    # Simulators first, then socat; only the processes recorded by "start".
    for kind in sim socat; do
        while read -r k pid link; do
            [ "$k" = "$kind" ] || continue
            if kill -0 "$pid" 2>/dev/null; then
                kill "$pid" 2>/dev/null || true
                wait_for 60 bash -c "! kill -0 $pid 2>/dev/null" || kill -9 "$pid" 2>/dev/null || true
            fi
            if [ "$kind" = socat ] && [ -L "$link" ]; then rm -f "$link"; fi
            if [ "$kind" = sim ]; then rm -f "$state_dir/board${link##*ttyUSB}.ctl"; fi
        done < "$pid_file"
    done
    rm -f "$pid_file"
    echo "simulated instruments stopped"
}

status() {
    [ -f "$pid_file" ] || { echo "no simulated instruments"; return 0; }
    local k pid link
    while read -r k pid link; do
        if kill -0 "$pid" 2>/dev/null; then s=running; else s=gone; fi
        [ "$k" = socat ] && echo "$link  (socat $pid $s)" || echo "    simulator $pid $s"
    done < "$pid_file"
}

start_all() {
    [ -x "$sim" ] || die "no simulator at $sim (build first: scripts/build.sh)"
    command -v socat >/dev/null || die "socat is not installed (scripts/install-deps.sh)"
    [ -w "$link_dir" ] || die "$link_dir is not writable: run as root or give --link-dir"
    if [ -f "$pid_file" ]; then die "already started (see $pid_file); stop first"; fi
    mkdir -p "$state_dir"
    [ ${#sim_options[@]} -gt 0 ] || sim_options=(--addresses 1)

    local i link board log socat_pid sim_pid
    for ((i = 0; i < count; i++)); do
        link="$link_dir/ttyUSB$((first + i))"
        board="$state_dir/board$((first + i))"
        log="$state_dir/board$((first + i)).log"
        if [ -e "$link" ] || [ -L "$link" ]; then
            stop_all >/dev/null
            die "$link exists already"
        fi
        socat "pty,raw,echo=0,link=$link" "pty,raw,echo=0,link=$board" </dev/null >>"$log" 2>&1 &
        socat_pid=$!
        echo "socat $socat_pid $link" >> "$pid_file"
        if ! wait_for 100 test -e "$link" -a -e "$board"; then
            stop_all >/dev/null
            die "socat made no pty pair for $link (see $log)"
        fi
        # The simulator holds its control pipe open for writing too, so that
        # it never reads an end of input between two controls.
        rm -f "$board.ctl"
        mkfifo "$board.ctl"
        "$sim" "${sim_options[@]}" --device "$board" <>"$board.ctl" >>"$log" 2>&1 &
        sim_pid=$!
        echo "sim $sim_pid $link" >> "$pid_file"
        if ! wait_for 100 grep -q ready "$log"; then
            stop_all >/dev/null
            die "the simulator for $link did not start (see $log)"
        fi
        echo "$link: simulated instrument (${sim_options[*]}), log $log"
    done
}

command="${1:-}"
[ $# -gt 0 ] && shift
while [ $# -gt 0 ]; do
    case "$1" in
        --count) count="$2"; shift 2 ;;
        --first) first="$2"; shift 2 ;;
        --link-dir) link_dir="$2"; shift 2 ;;
        --sim) sim="$2"; shift 2 ;;
        --) shift; sim_options=("$@"); break ;;
        -h|--help) usage; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done

case "$command" in
    start) start_all ;;
    run)
        start_all
        trap 'stop_all; exit 0' INT TERM
        echo "running; Ctrl-C stops"
        while true; do sleep 1; done
        ;;
    stop) stop_all ;;
    status) status ;;
    *) usage; exit 1 ;;
esac
