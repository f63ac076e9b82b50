#!/usr/bin/env bash
# Runs builds of servicecore_ipc_bench in turn, one run each per round, so that whatever else
# the machine does weighs on all alike, and prints per build and kind the median of the runs'
# ratios (ours / bare) and of their round trips, with the load average before and after.
#   interleave.sh <rounds> <name>=<program> [<name>=<program> ...]
# e.g. interleave.sh 11 before=/tmp/old/servicecore_ipc_bench after=build-bench/bench/servicecore-ipc/servicecore_ipc_bench
# Pin it as the machine's rules say (taskset -c ...): the programs inherit it.
set -euo pipefail
if [ $# -lt 2 ]; then
  sed -n '2,7p' "$0" >&2
  exit 2
fi
rounds=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq 1 "$rounds"); do
  for build in "$@"; do
    # The program exits 1 when a target is missed: that run still counts.
    "${build#*=}" 2>/dev/null | sed "s|^|${build%%=*} |" >>"$out" || true
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import re, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r'(\S+) kind (\d).*?median ([\d.]+) us \(bare ([\d.]+) us\), ratio ([\d.]+)', line)
    if m:
        runs.setdefault((m[2], m[1]), []).append(tuple(float(m[i]) for i in (3, 4, 5)))
for (kind, build), rows in sorted(runs.items()):
    ours, bare, ratio = (statistics.median(r[i] for r in rows) for i in range(3))
    print(f"kind {kind} {build}: {len(rows)} runs, median ratio {ratio:.2f} ({ours:.1f} us against {bare:.1f} us); "
          f"runs {' '.join(f'{r[2]:.2f}' for r in rows)}")
PY
