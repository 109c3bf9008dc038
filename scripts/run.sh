#!/usr/bin/env bash
# Runs the whole system on this machine without touching its network: installs
# what is missing, builds, lays out the program folder, and starts the demo
# network with the OpenVPN gateway, the demo back end and TunnelHost, and the
# client Veilpath as the calling user on the user's display (none without
# DISPLAY). Every piece but the client lives in network namespaces of its own
# and its data in one demo folder. Ctrl-C stops everything; running it again
# starts afresh.
#
# Settings (environment): VEILPATH_BUILD_DIR (build), VEILPATH_DEMO_DIR
# (<build>/demo), VEILPATH_JOBS, VEILPATH_SKIP_BUILD=1 (use the build as it is),
# VEILPATH_DEMO_SETUP=tampered (the update the demo offers fails its check).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VEILPATH_BUILD_DIR:-$root/build}
demo=${VEILPATH_DEMO_DIR:-$build/demo}
jobs=${VEILPATH_JOBS:-$(nproc)}

if [[ -z ${VEILPATH_SKIP_BUILD:-} ]]; then
  "$root/scripts/setup-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" --parallel "$jobs" --target TunnelHost Veilpath netsh openvpn_launcher tapinstall \
    addtap deltapall veilpath_demo veilpath_demo_client
fi

# Network namespaces and tun devices are root's.
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

program=$demo/opt/veilpath
"${as_root[@]}" mkdir -p "$demo"
"${as_root[@]}" cmake --install "$build" --component program --prefix "$program" > /dev/null
echo "Demo folder: $demo"

# The client runs as the caller, with the caller's display and session: sudo
# drops the environment, so it travels as arguments.
client=(--uid "$(id -u)" --gid "$(id -g)")
for name in DISPLAY XAUTHORITY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS HOME LANG LANGUAGE LC_ALL LC_MESSAGES; do
  if [[ -n ${!name:-} ]]; then client+=(--env "$name=${!name}"); fi
done
if [[ ${VEILPATH_DEMO_SETUP:-} == tampered ]]; then client+=(--setup tampered); fi

# A PID namespace of its own (with its own /proc): however the demo ends, even
# killed, the kernel ends everything it started, and with the last process
# the network namespaces, the gateway and the tunnel device go too.
exec "${as_root[@]}" unshare --pid --fork --kill-child --mount-proc -- \
  "$build/tests/fixtures/demo/veilpath_demo" "$demo" "$program" "${client[@]}"
