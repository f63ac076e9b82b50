#!/usr/bin/env bash
# The service's resident memory while idle (started, RUNNING, no GUI, not connected), split
# into what the shared libraries it loads map and what is its own (the program's pages, heap,
# stacks); target at most 15 MB in all. Root: the service runs in a network namespace and a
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
  ls /proc/$pid/task | wc -l > "$4/threads"
  kill -TERM $pid
  wait $pid || true' membench "$program" "$root/Services/Velmora Service.status" "$settle" "$root"
/usr/bin/python3 - "$root/smaps" "$(cat "$root/threads")" "$program" <<'PY'
import re, sys
smaps, threads, program = sys.argv[1], sys.argv[2], sys.argv[3]
rss = {}
name = None
for line in open(smaps):
    if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
        parts = line.split()
        name = parts[5] if len(parts) > 5 else "[anon]"
    elif line.startswith("Rss:"):
        rss[name] = rss.get(name, 0) + int(line.split()[1])
libs = {k: v for k, v in rss.items() if ".so" in k}
total = sum(rss.values())
own = rss.get(program, 0)
anon = sum(v for k, v in rss.items() if k in ("[anon]", "[heap]", "[stack]"))
print(f"service idle: {total / 1024:.1f} MB resident ({threads} threads); target <= 15 MB: "
      f"{'met' if total <= 15 * 1024 else 'MISSED'}")
print(f"  shared libraries: {len(libs)}, {sum(libs.values()) / 1024:.1f} MB")
print(f"  the program's own pages {own / 1024:.1f} MB, heap and stacks {anon / 1024:.1f} MB, "
      f"other files {(total - own - anon - sum(libs.values())) / 1024:.1f} MB")
for k, v in sorted(libs.items(), key=lambda kv: -kv[1])[:10]:
    print(f"  {v:6d} kB {k}")
PY
