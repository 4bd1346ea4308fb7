#!/bin/bash
# Runs the tests of a build folder again and again on an overcommitted machine, to find
# tests that depend on timing: CTest runs three times as many tests at once as there are
# cores, each test up to REPEATS times in a row (stopping at its first failure), beside
# as many busy loops as there are cores. Rounds follow each other until MINUTES have
# passed; a round still running then is stopped, the tests it finished still counted.
#
#   stress-tests.sh [BUILD_DIR [MINUTES [REPEATS [ctest options...]]]]
#
# BUILD_DIR defaults to build/ (built with scripts/test.sh or a sanitizer build), MINUTES
# to 20, REPEATS to 3; further options go to ctest (e.g. -R sr7265 or -L app). The
# environment may set VYR_STRESS_JOBS (tests at once) and VYR_STRESS_LOAD (busy loops);
# without TSAN_OPTIONS, a ThreadSanitizer build runs with CI's options and suppressions.
# On a shared machine, pin it to a few cores: taskset -c 0-1 stress-tests.sh ...
# Ends with 0 when every test that finished passed, 1 on a failure, 2 when none finished.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
minutes=${2:-20}
repeats=${3:-3}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
cores=$(nproc 2>/dev/null || echo 2)
jobs=${VYR_STRESS_JOBS:-$((3 * cores))}
load=${VYR_STRESS_LOAD:-$cores}
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$root/.ci/tsan.supp}
if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "stress-tests.sh: $dir holds no tests (build them first, e.g. scripts/test.sh)" >&2
    exit 2
fi
log="$dir/stress-tests.log"
: >"$log"

burners=()
stop_burners() {
    for pid in "${burners[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    burners=()
}
trap stop_burners EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$load"); do
    (while :; do :; done) &
    burners+=($!)
done

end=$(($(date +%s) + minutes * 60))
rounds=0
passed=0
status=2
echo "stress-tests.sh: $jobs tests at once, $load busy loops, each test up to $repeats times" \
    "a round, for $minutes min; log in $log"
while :; do
    left=$((end - $(date +%s)))
    [ "$left" -gt 0 ] || break
    out=$(mktemp)
    timeout -s INT "$left" ctest --test-dir "$dir" -j "$jobs" \
        --repeat until-fail:"$repeats" --output-on-failure "$@" >"$out" 2>&1
    rc=$?
    cat "$out" >>"$log"
    # CTest reports every repetition: each passed one counts, in a round cut off by the
    # time limit too; any failure ends the run.
    done_here=$(grep -cE "^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .* Passed" "$out")
    failed=$(grep -E "^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*|(Failed|Timeout|SEGFAULT|Subprocess aborted|Exception) +[0-9.]+ sec" "$out" |
        grep -v " Passed\|Not Run (Disabled)" | sort -u)
    rm -f "$out"
    passed=$((passed + done_here))
    if [ -n "$failed" ]; then
        echo "$failed"
        status=1
        break
    fi
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 130 ]; then
        echo "round $((rounds + 1)): cut off by the time limit after $done_here passed runs"
        if [ "$status" -eq 2 ] && [ "$done_here" -gt 0 ]; then
            status=0
        fi
        break
    fi
    if [ "$rc" -ne 0 ]; then
        echo "stress-tests.sh: ctest ended with $rc; see $log" >&2
        status=1
        break
    fi
    rounds=$((rounds + 1))
    status=0
    echo "round $rounds: $done_here passed runs"
done
if [ "$status" -eq 1 ]; then
    echo "stress-tests.sh: a failure after $rounds full rounds and $passed passed test runs"
else
    echo "stress-tests.sh: $rounds full rounds, $passed passed test runs, no failure"
fi
exit "$status"
