#!/bin/sh
# lrelease reports every message of every language finished:
#   check_lrelease.sh <lrelease> <ts folder> <message count>
set -eu
lrelease=$1
dir=$2
want=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
count=0
for ts in "$dir"/*.ts; do
  report=$("$lrelease" "$ts" -qm "$out/$(basename "$ts" .ts).qm")
  echo "$(basename "$ts"): $(echo "$report" | grep Generated)"
  echo "$report" | grep -q "Generated $want translation(s) ($want finished and 0 unfinished)" || status=1
  count=$((count + 1))
done
[ "$count" -eq 20 ] || { echo "expected 20 sources, found $count"; status=1; }
exit $status
