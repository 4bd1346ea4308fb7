#!/bin/bash
# Runs the README's commands that start the program and the simulator, on the offscreen
# platform and each for a few seconds, and checks what they print: run.sh over HiSLIP and
# over VXI-11 starts the simulator and Tivane (still running when stopped), and the
# simulator started by hand with a tone of its own prints the resource name to open.
# Needs the program and the simulator built (run.sh builds them).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export QT_QPA_PLATFORM=offscreen
out=$(mktemp)
trap 'rm -f "$out"' EXIT
failed=0

# command seconds expected-text: the command must print the text within the seconds and
# still run ten seconds after it; it is then stopped (timeout passes the signal on to its
# process group).
check() {
    local seconds=$1 expected=$2
    shift 2
    timeout --kill-after=10 "$seconds" "$@" >"$out" 2>&1 &
    local pid=$! status=0 seen=0
    while kill -0 "$pid" 2>/dev/null; do
        if grep -q -- "$expected" "$out"; then
            seen=1
            break
        fi
        sleep 0.2
    done
    if [ "$seen" -eq 1 ]; then
        sleep 10
        kill -0 "$pid" 2>/dev/null || seen=0
        kill -TERM "$pid" 2>/dev/null
    fi
    wait "$pid" || status=$?
    if [ "$seen" -ne 1 ]; then
        echo "FAILED: $* (exit $status; expected \"$expected\" and still running):"
        cat "$out"
        failed=1
    else
        echo "ok: $*"
    fi
}

# Without a configured instrument run.sh starts the simulator beside the program.
unset VYR_VISA_RESOURCES
export XDG_CONFIG_HOME
XDG_CONFIG_HOME=$(mktemp -d)
check 60 "run.sh: simulated 726x at TCPIP0::127.0.0.1::hislip0," ./scripts/run.sh
check 60 "run.sh: simulated 726x at TCPIP0::127.0.0.1::gpib0,12::INSTR" \
    env VYR_SIM_TRANSPORT=vxi11 ./scripts/run.sh
rm -rf "$XDG_CONFIG_HOME"

check 30 "HiSLIP: TCPIP0::127.0.0.1::hislip0," \
    build/tools/sim7265/server/sim7265 --hislip --external 1234 0.01

exit "$failed"
