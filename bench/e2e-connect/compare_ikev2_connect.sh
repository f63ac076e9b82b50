#!/usr/bin/env bash
# IKEv2 connect time of the service against a bare charon, through the end-to-end run's IKEv2
# phase (testfixtures/e2e/run_e2e.sh, JV_E2E_PHASE=ikev2, as root): per round the time from the
# UI client's "connect" to 4005 through the service (the run's second connect, and its first,
# which also starts the service's charon), and in the same run `swanctl --initiate` of the same
# connection from a charon of its own that already runs, and that charon's start. The medians
# over the rounds are the figures to read; the machine's load is printed before and after.
#
#   compare_ikev2_connect.sh [-r ROUNDS] BIN CLIENT
#     BIN     folder with jvvpnservice, svcctl, jvreg, jvdnshook, x64/drivelift64, driver-x64/
#     CLIENT  the e2e_ipc_client program of the same build
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../../testfixtures/e2e/run_e2e.sh"
rounds=3
while getopts r: option; do
  case $option in
    r) rounds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || { echo "usage: $0 [-r ROUNDS] BIN CLIENT" >&2; exit 2; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
printf '%-5s %8s %8s %9s %13s %10s\n' round service first initiate charon-start difference
for round in $(seq "$rounds"); do
  out=$(JV_E2E_PHASE=ikev2 bash "$run" "$1" "$2" 3 2>&1) || { echo "$out" | tail -20; echo "run failed" >&2; exit 1; }
  line=$(echo "$out" | grep "benchmark: IKEv2 connect to 4005")
  service=$(echo "$line" | sed 's/.*through the service \([0-9]*\) ms.*/\1/')
  first=$(echo "$line" | sed "s/.*the run's first: \([0-9]*\) ms.*/\1/")
  initiate=$(echo "$line" | sed 's/.*bare swanctl --initiate \([0-9]*\) ms.*/\1/')
  start=$(echo "$line" | sed "s/.*charon's start \([0-9]*\) ms.*/\1/")
  printf '%-5s %8s %8s %9s %13s %10s\n' "$round" "$service" "$first" "$initiate" "$start" "$((service - initiate))" |
    tee -a "$rows"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { awk -v c="$1" '{print $c}' "$rows" | sort -g |
  awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
printf '%-5s %8s %8s %9s %13s %10s\n' median "$(median 2)" "$(median 3)" "$(median 4)" "$(median 5)" "$(median 6)"
