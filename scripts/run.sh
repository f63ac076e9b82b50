#!/usr/bin/env bash
# Builds every deliverable and runs the system's main job with what exists so far: build and
# install everything, bring up a state root (registry hives, known folders) and show the
# machine registry the programs will see, start and stop the service, then the end-to-end
# connect run (testfixtures/e2e: the service with its backend client against the test
# backend and two OpenVPN servers, over UDP and over TCP), then the setup cycle (install through
# the installer framework's stand-in, connect, uninstall, compare).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Debian's python3, as the tests use it (scripts/test.sh): not a version manager's shim.
export PATH="/usr/bin:$PATH"
build=${JV_RUN_BUILD_DIR:-build}
case $build in /*) ;; *) build="$PWD/$build" ;; esac  # the phases below run from other folders
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJV_BUILD_TESTS=OFF -DJV_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
prefix="$build/install"
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "run: built every deliverable into $prefix"

export JV_STATE_ROOT=${JV_STATE_ROOT:-$build/state}
mkdir -p "$JV_STATE_ROOT"
echo "run: state root $JV_STATE_ROOT; machine registry:"
"$prefix/bin/jvreg" dump 'HKEY_LOCAL_MACHINE\SOFTWARE'

# The service in its own state root and network namespace (so its control socket and IPC
# channel are its own): started, checked RUNNING through its status record, stopped by svcctl.
service_root=$(mktemp -d "${TMPDIR:-/tmp}/jvrun.XXXXXX")
record="$service_root/Services/Velmora Service.status"
# Its DNS helper renders a resolver file of its own, never the machine's.
: > "$service_root/resolv.conf"
JV_STATE_ROOT="$service_root" JV_RESOLV_CONF="$service_root/resolv.conf" unshare -n bash -c '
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
rm -rf "$service_root"

# The end-to-end connect run, OpenVPN over UDP, then TCP-only.
for protocol in 1 4; do
  echo "run: end-to-end connect, protocol $protocol"
  bash testfixtures/e2e/run_e2e.sh "$prefix/bin" "$build/testfixtures/e2e/e2e_ipc_client" "$protocol"
done

# The setup cycle: the built application folder installed into a fresh state root through the
# installer framework's stand-in, a connect through the installed service, the uninstall, the
# state compared with a snapshot of before.
echo "run: install, connect, uninstall"
cmake --build "$build" --target jv_appfolder framework_event
JV_E2E_PHASE=install JV_E2E_BUILD="$build" JV_E2E_FRAMEWORK_EVENT="$build/testfixtures/framework/framework_event" \
  bash testfixtures/e2e/run_e2e.sh "$prefix/bin" "$build/testfixtures/e2e/e2e_ipc_client" 1
