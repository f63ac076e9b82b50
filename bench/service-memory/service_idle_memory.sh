#!/usr/bin/env bash
# The service's resident memory while idle (started, RUNNING, no GUI, not connected), split
# into what the shared libraries it loads map and what is its own (memory_split.py: the
# program's pages, heap, arenas, stacks); target at most 15 MB in all. Root: the service runs in a network namespace and a
# state root of its own. Usage: service_idle_memory.sh <jvvpnservice> [settle seconds]
set -euo pipefail
program=$(realpath "${1:?usage: service_idle_memory.sh <jvvpnservice> [settle seconds]}")
settle=${2:-3}
[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 1; }
root=$(mktemp -d /tmp/jvmembench.XXXXXX)
trap 'rm -rf "$root"' EXIT
: > "$root/resolv.conf"
JV_STATE_ROOT=$root JV_RESOLV_CONF=$root/resolv.conf unshare -n bash -c '
  ip link set lo up
  "$1" --namespace membench & pid=$!
  for _ in $(seq 300); do
    grep -q "state=4 pid=$pid " "$2" 2>/dev/null && break
    kill -0 $pid 2>/dev/null || { echo "service ended before RUNNING" >&2; exit 1; }
    sleep 0.1
  done
  sleep "$3"
  cp /proc/$pid/smaps "$4/smaps"
  cat /proc/$pid/task/*/comm > "$4/threads"
  kill -TERM $pid
  wait $pid || true' membench "$program" "$root/Services/Velmora Service.status" "$settle" "$root"
/usr/bin/python3 "$(dirname "$0")/memory_split.py" idle "$root/smaps" "$program" "$root/threads"
