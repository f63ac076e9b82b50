#!/usr/bin/env bash
# Velmora's resident memory with the main window up and idle at home, beside qmlscene showing
# a still Rectangle of the main window's size: rounds of one start of each in turn, a settle,
# then /proc/PID/smaps of both by kind of mapping (smaps_profile.py); prints the medians side
# by side. Target: at most 150 MB for Velmora.
#   xvfb-run -a -s '-screen 0 1920x1080x24' bench/gui-idle/gui_home_memory.sh <build> [rounds]
# JV_HOME_ENV: extra "NAME=value ..." for Velmora only (to try allocator or renderer settings).
# JV_HOME_TRIM=1: also a snapshot of each after gdb has called malloc_trim(0) in it, which
# shows how much of the heaps is free memory the allocator keeps.
set -u
here=$(cd "$(dirname "$0")" && pwd)
rounds=${2:-5}
settle_s=${JV_HOME_SETTLE:-6}
. "$here/gui_bench_env.sh" "${1:?usage: gui_home_memory.sh <build folder> [rounds]}"
profile=$root/profile.jsonl

# <label> <command...>: starts it, waits for its window and the settle, takes the snapshot, ends it.
measure() {
  local label=$1 pid
  shift
  "$@" >"$root/$label.log" 2>&1 &
  pid=$!
  pids+=($pid)
  wait_window "$pid" >/dev/null || { echo "$label shows no window" >&2; cat "$root/$label.log" >&2; exit 1; }
  sleep "$settle_s"
  /usr/bin/python3 "$here/smaps_profile.py" snapshot "$pid" "$label" "$profile"
  if [ -n "${JV_HOME_TRIM:-}" ]; then
    gdb --readnever -p "$pid" -batch -ex 'call (int) malloc_trim(0)' >/dev/null 2>&1
    /usr/bin/python3 "$here/smaps_profile.py" snapshot "$pid" "$label trimmed" "$profile.trim"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null
}

for round in $(seq "$rounds"); do
  measure qmlscene "$qmlscene" "$root/still.qml"
  # shellcheck disable=SC2086 # the extra environment is a list of words
  measure Velmora env ${JV_HOME_ENV:-} "$velmora"
  tail -2 "$profile" | /usr/bin/python3 -c '
import json, sys
peer, ours = (json.loads(l)["total"] / 1024 for l in sys.stdin)
print("round %s: Velmora %.1f MB, qmlscene %.1f MB (+%.1f)" % (sys.argv[1], ours, peer, ours - peer))' "$round"
done
printf 'Velmora %s at home%s, %s s settle:\n' "$velmora" "${JV_HOME_ENV:+ with $JV_HOME_ENV}" "$settle_s"
/usr/bin/python3 "$here/smaps_profile.py" table "$profile"
if [ -n "${JV_HOME_TRIM:-}" ]; then
  printf 'after malloc_trim(0):\n'
  /usr/bin/python3 "$here/smaps_profile.py" table "$profile.trim"
fi
exit 0
