#!/bin/sh
# Installs what is missing, builds, and starts Tivane.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ -x "$root/build/app/Tivane" ]; then
    exec "$root/build/app/Tivane"
fi
echo "Tivane itself is not built yet: the framework and its tests are; run scripts/test.sh."
