#!/bin/sh
# Installs what is missing, builds Tivane and the simulated 726x, and starts Tivane.
#
# With no instrument configured for the VISA layer (VYR_VISA_RESOURCES unset and no
# resource file ~/.config/tivane/visa-resources), it first starts the project's simulated
# 726x on loopback, lists it in a resource file in the build folder and points the layer
# at that file, so Tivane finds and opens an amplifier. The simulator ends with Tivane.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$build" "Tivane sim7265"
app="$build/app/Tivane"
if [ ! -x "$app" ]; then
    echo "run.sh: $app was not built" >&2
    exit 1
fi

config="${XDG_CONFIG_HOME:-${HOME:-/root}/.config}/tivane/visa-resources"
if [ -n "${VYR_VISA_RESOURCES:-}" ] || [ -s "$config" ]; then
    exec "$app"
fi

# VYR_SIM_TRANSPORT=vxi11 serves the simulator as a GPIB amplifier behind a LAN-to-GPIB
# gateway (VXI-11) instead of over HiSLIP.
case "${VYR_SIM_TRANSPORT:-hislip}" in
hislip) flag=--hislip prefix="HiSLIP: " ;;
vxi11) flag=--vxi11 prefix="VXI-11: " ;;
*)
    echo "run.sh: VYR_SIM_TRANSPORT is hislip or vxi11" >&2
    exit 2
    ;;
esac
out="$build/sim7265.out"
"$build/tools/sim7265/server/sim7265" "$flag" >"$out" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

name=""
tries=0
while [ -z "$name" ] && [ "$tries" -lt 50 ] && kill -0 "$sim" 2>/dev/null; do
    sleep 0.1
    name=$(sed -n "s/^$prefix//p" "$out")
    tries=$((tries + 1))
done
if [ -z "$name" ]; then
    echo "run.sh: the simulated 726x did not start:" >&2
    cat "$out" >&2
    exit 1
fi

resources="$build/sim-visa-resources"
printf '# The simulated 726x started by scripts/run.sh\n%s\n' "$name" >"$resources"
export VYR_VISA_RESOURCES="$resources"
# A first start searches the TCPIP bus, where the simulator is; later starts keep the
# buses chosen in the discovery options.
settings="$build/app/Settings.ini"
[ -e "$settings" ] || printf 'Mask=2\n' >"$settings"
echo "run.sh: simulated 726x at $name (no instrument configured)"

status=0
"$app" || status=$?
exit "$status"
