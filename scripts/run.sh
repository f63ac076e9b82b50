#!/usr/bin/env bash
# Builds every deliverable and runs the system's main job with what exists so far.
# Until the service exists, that is: build and install everything, then bring up a state
# root (registry hives, known folders) and show the machine registry the programs will see.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${JV_RUN_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJV_BUILD_TESTS=OFF -DJV_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
prefix="$PWD/$build/install"
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "run: built every deliverable into $prefix"

export JV_STATE_ROOT=${JV_STATE_ROOT:-$PWD/$build/state}
mkdir -p "$JV_STATE_ROOT"
echo "run: state root $JV_STATE_ROOT; machine registry:"
"$prefix/bin/jvreg" dump 'HKEY_LOCAL_MACHINE\SOFTWARE'

# The service in its own state root and network namespace (so its control socket and IPC
# channel are its own): started, checked RUNNING through its status record, stopped by svcctl.
service_root=$(mktemp -d "${TMPDIR:-/tmp}/jvrun.XXXXXX")
record="$service_root/Services/Velmora Service.status"
JV_STATE_ROOT="$service_root" unshare -n bash -c '
  ip link set lo up
  "$1/bin/jvvpnservice" --namespace run & pid=$!
  for _ in $(seq 300); do
    grep -q "state=4 pid=$pid " "$2" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  tail -1 "$2"
  "$1/bin/svcctl" run stop
  wait $pid' run "$prefix" "$record"
echo "run: service stopped: $(tail -1 "$record")"
