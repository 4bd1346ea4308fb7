#!/bin/bash
# Prints what the build of a first start costs: a cold build (a fresh build folder, the
# compiler cache off) of what scripts/run.sh builds, the program and the simulator, with
# its wall time and its CPU-seconds (user and system time of every process of the build,
# configuring included), then the heaviest steps.
#
#   first-start-figures.sh [-j JOBS] [-c CORES] [-k] [TARGETS]
#
# -j JOBS   compile jobs at once (default: the cores it may use)
# -c CORES  pins the build to these cores with taskset, e.g. 0-1 for two; wall times are
#           only comparable on cores nothing else keeps busy
# -k        keeps the build folder (its path is printed)
# TARGETS   what to build (default: "Tivane sim7265", as run.sh)
#
# CPU-seconds hardly change with the machine's load; wall time does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=""
cores=""
keep=0
while getopts "j:c:k" opt; do
    case $opt in
    j) jobs=$OPTARG ;;
    c) cores=$OPTARG ;;
    k) keep=1 ;;
    *)
        sed -n '2,16p' "$0" >&2
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
targets=${1:-"Tivane sim7265"}
pin=()
if [ -n "$cores" ]; then
    pin=(taskset -c "$cores")
fi
if [ -z "$jobs" ]; then
    jobs=$("${pin[@]}" nproc)
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/first-start.XXXXXX")
if [ "$keep" -eq 0 ]; then
    trap 'rm -rf "$dir"' EXIT
fi
log="$dir/build.log"
times="$dir/times"
# GNU time reports the user and system time of the build and of everything it waited for.
if ! CCACHE_DISABLE=1 VYR_BUILD_JOBS="$jobs" /usr/bin/time -f "%e %U %S" -o "$times" \
    "${pin[@]}" "$root/scripts/build.sh" "$dir/build" "$targets" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "first-start-figures.sh: the build failed (log: $log)" >&2
    trap - EXIT
    exit 1
fi
read -r wall user sys <"$times"
echo "cold build of $targets: $jobs jobs${cores:+ on cores $cores}"
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN {
    printf "  wall time   %7.1f s\n  CPU-seconds %7.1f (user %.1f, system %.1f)\n", w, u + s, u, s }'
# Ninja's log holds each step's start and end (ms); on quiet cores that is its CPU time.
echo "  heaviest steps (wall seconds):"
awk 'NR > 1 { printf "%8.1f  %s\n", ($2 - $1) / 1000, $4 }' "$dir/build/.ninja_log" |
    sort -rn | head -n 12
if [ "$keep" -eq 1 ]; then
    echo "  build folder: $dir/build"
fi
