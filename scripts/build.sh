#!/bin/sh
# Configures and builds into a build folder: build.sh [BUILD_DIR [TARGETS [cmake options...]]]
# TARGETS is one target or several separated by spaces (default: all).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build"}
target=${2:-all}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
# Let ccache share results between clones of the tree laid out alike.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" --target $target -j "$jobs"
