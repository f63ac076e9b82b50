#!/usr/bin/env bash
# Connect time of the service against its stock OpenVPN references, for one or more builds,
# through the end-to-end run (testfixtures/e2e/run_e2e.sh, as root): per build and protocol the
# time from "connect" to 4005, the stock client, the stock client as a management client asked
# for its remote, the service's overhead over that last one (target: within 300 ms) and the
# service's time as a multiple of it (target: at most 1.10).
# Builds are taken in turn for each round, so a change in the machine's load falls on all.
# OpenVPN's wait after "remote ACCEPT" ends at a tick of its one-second clock: usually about a
# second, now and then almost nothing, in the service and in the reference alike. One round's
# overhead can therefore be a second off either way; the medians at the end, over several
# rounds (-r), are the figures to read. The machine's load is printed before and after.
#
#   compare_connect.sh [-r ROUNDS] [-p "1 4"] NAME=BIN:CLIENT [NAME=BIN:CLIENT ...]
#     BIN     folder with jvvpnservice, svcctl, jvreg, jvdnshook
#     CLIENT  the e2e_ipc_client program of the same build
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../testfixtures/e2e/run_e2e.sh"
rounds=1
protocols="1 4"
while getopts r:p: option; do
  case $option in
    r) rounds=$OPTARG ;;
    p) protocols=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-r ROUNDS] [-p PROTOCOLS] NAME=BIN:CLIENT ..." >&2; exit 2; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
printf '%-10s %-5s %-5s %8s %8s %8s %9s %6s\n' build proto round service stock query overhead ratio
for round in $(seq "$rounds"); do
  for protocol in $protocols; do
    for build in "$@"; do
      name=${build%%=*}
      paths=${build#*=}
      bin=${paths%%:*}
      client=${paths#*:}
      out=$(bash "$run" "$bin" "$client" "$protocol" 2>&1) || { echo "$out" | tail -20; echo "run failed: $name" >&2; exit 1; }
      line=$(echo "$out" | grep "benchmark: connect to 4005")
      query=$(echo "$out" | grep "benchmark: stock openvpn client as a management client" | sed 's/.* \([0-9]*\) ms, difference.*/\1/')
      service=$(echo "$line" | sed 's/.*through the service \([0-9]*\) ms.*/\1/')
      stock=$(echo "$line" | sed 's/.*stock openvpn client \([0-9]*\) ms.*/\1/')
      printf '%-10s %-5s %-5s %8s %8s %8s %9s %6s\n' "$name" "$protocol" "$round" "$service" "$stock" "$query" \
        "$((service - query))" "$(awk -v s="$service" -v q="$query" 'BEGIN {printf "%.2f", s / q}')" | tee -a "$rows"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "medians over $rounds round(s):"
printf '%-10s %-5s %-5s %8s %8s %8s %9s %6s\n' build proto '' service stock query overhead ratio
for protocol in $protocols; do
  for build in "$@"; do
    name=${build%%=*}
    median() { awk -v b="$name" -v p="$protocol" -v c="$1" '$1 == b && $2 == p {print $c}' "$rows" | sort -g |
      awk '{v[NR] = $1} END {m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        print (m == int(m)) ? m : (m < 10 ? sprintf("%.2f", m) : int(m))}'; }
    printf '%-10s %-5s %-5s %8s %8s %8s %9s %6s\n' "$name" "$protocol" '' "$(median 4)" "$(median 5)" "$(median 6)" \
      "$(median 7)" "$(median 8)"
  done
done
