#!/bin/sh
# Installs what is missing, builds the tests, and runs every test:
#
#   test.sh [cmake options...]
#
# The options reach the build folder's configuration (CI passes -DVYR_WERROR=ON);
# VYR_BUILD_JOBS sets the compile jobs at once (build.sh).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" vyr_tests "$@"
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
# Two tests per core: most of a test's time is spent waiting on sockets and timers. Each
# test's time-out is set where the tests are (tests/CMakeLists.txt).
ctest --output-on-failure -j "$((2 * $(nproc 2>/dev/null || echo 2)))"
