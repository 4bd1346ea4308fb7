#!/bin/sh
# Configures and builds into a build folder:
#
#   build.sh [-j JOBS] [BUILD_DIR [TARGETS [cmake options...]]]
#
# TARGETS is one target or several separated by spaces (default: all). JOBS is how many
# compile jobs run at once: the -j option, else the variable VYR_BUILD_JOBS (which reaches
# the build through run.sh and test.sh too), else the number of cores (nproc).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VYR_BUILD_JOBS:-}
if [ "${1:-}" = "-j" ]; then
    [ $# -ge 2 ] || {
        echo "build.sh: -j needs a number of jobs" >&2
        exit 2
    }
    jobs=$2
    shift 2
fi
if [ -z "$jobs" ]; then
    jobs=$(nproc 2>/dev/null || echo 2)
fi
case $jobs in
'' | *[!0-9]* | 0)
    echo "build.sh: the number of jobs must be a whole number above 0, not \"$jobs\"" >&2
    exit 2
    ;;
esac
dir=${1:-"$root/build"}
target=${2:-all}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
# Let ccache share results between clones of the tree laid out alike.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" --target $target -j "$jobs"
