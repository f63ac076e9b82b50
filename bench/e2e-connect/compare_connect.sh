#!/usr/bin/env bash
# Connect time of the service against its stock OpenVPN references, for one or more builds,
# through the end-to-end run (testfixtures/e2e/run_e2e.sh, as root): per build and protocol the
# time from "connect" to 4005, the stock client, the stock client as a management client asked
# for its remote, and the service's overhead over that last one (target: within 300 ms).
# Builds are taken in turn for each round, so a change in the machine's load falls on all.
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

printf '%-10s %-5s %-5s %8s %8s %8s %9s\n' build proto round service stock query overhead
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
      printf '%-10s %-5s %-5s %8s %8s %8s %9s\n' "$name" "$protocol" "$round" "$service" "$stock" "$query" \
        "$((service - query))"
    done
  done
done
