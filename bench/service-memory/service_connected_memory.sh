#!/usr/bin/env bash
# The service's resident memory while connected and after the disconnect, through the
# end-to-end run (testfixtures/e2e/run_e2e.sh: the real service, the test backend and a Debian
# openvpn server in a namespace of their own), split as memory_split.py does; target at most
# 15 MB connected. Root.
#   service_connected_memory.sh BIN CLIENT [PROTOCOL]   (the arguments of run_e2e.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }
bin=$(cd "${1:?usage: service_connected_memory.sh BIN CLIENT [PROTOCOL]}" && pwd)
client=$(realpath "${2:?usage: service_connected_memory.sh BIN CLIENT [PROTOCOL]}")
protocol=${3:-1}
out=$(mktemp -d /tmp/jvmembench.XXXXXX)
trap 'rm -rf "$out"' EXIT
JV_E2E_MEMORY_DIR=$out bash "$here/../../testfixtures/e2e/run_e2e.sh" "$bin" "$client" "$protocol" > "$out/run.log" 2>&1 ||
  { tail -30 "$out/run.log"; echo "the end-to-end run failed" >&2; exit 1; }
# The run uses a copy of the program folder: its own pages are the mapping named jvvpnservice.
program=$(awk '$6 ~ /\/jvvpnservice$/ {print $6; exit}' "$out/connected.smaps")
for state in connected disconnected; do
  /usr/bin/python3 "$here/memory_split.py" "$state" "$out/$state.smaps" "$program" "$out/$state.threads"
done
grep "benchmark: connect to 4005" "$out/run.log" | sed 's/^e2e: //'
