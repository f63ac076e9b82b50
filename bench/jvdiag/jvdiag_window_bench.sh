#!/bin/sh
# Starts jvdiag_32 (windowed, as root) and a bare QWidget window, each to its first visible
# window, five times, and prints the median start time and the peak resident memory of both.
# Targets for jvdiag_32: 1.0 s and 150 MB. Needs a display (run under xvfb-run) and xdotool.
# Usage: jvdiag_window_bench.sh <jvdiag_32> <jvdiag_bare_window>
set -eu
measure() {  # <title> <program...>: "<ms> <peak kB>"
    title=$1; shift
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    xdotool search --sync --onlyvisible --name "$title" >/dev/null
    end=$(date +%s%N)
    peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
    kill $pid; wait $pid 2>/dev/null || true
    echo "$(( (end - start) / 1000000 )) $peak"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
for name in tool bare; do
    : > /tmp/jvdiag_window_bench.$name
done
for round in 1 2 3 4 5; do
    measure "support tool" "$1" >> /tmp/jvdiag_window_bench.tool
    measure "bare window" "$2" >> /tmp/jvdiag_window_bench.bare
done
for name in tool bare; do
    ms=$(cut -d' ' -f1 /tmp/jvdiag_window_bench.$name | median)
    kb=$(cut -d' ' -f2 /tmp/jvdiag_window_bench.$name | median)
    echo "$name: first window ${ms} ms, peak RSS $((kb / 1024)) MB"
    rm -f /tmp/jvdiag_window_bench.$name
done
