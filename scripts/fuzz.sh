#!/usr/bin/env bash
# Runs every libFuzzer target of the test build (build-test, see test-build.sh; built here
# unless JV_FUZZ_PREBUILT=1) within one time budget: FUZZ_BUDGET_SECONDS in all (default 60 s
# per core, at most 480), one target per core at a time, each at least 5 s (FUZZ_SECONDS sets
# each target's time directly). Seeds come from the targets' fuzz/corpus/<target>/ folders. Fails
# when any target finds a crash, a leak or a sanitizer report; writes "<passed> <failed>" to
# build-test/fuzz-logs/summary.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-build.sh
build=$jv_test_build

if [ "${JV_FUZZ_PREBUILT:-0}" != 1 ]; then
  jv_configure_test_build
  cmake --build "$build" --target fuzzers -j "$(nproc)"
fi

build=$(realpath "$build")  # the runs below start in the log folder
mapfile -t fuzzers < <(find "$build" -type f -executable -name '*_fuzzer' | sort)
logdir="$build/fuzz-logs"
mkdir -p "$logdir"
rm -f "$logdir"/*.rc "$logdir/summary"
if ((${#fuzzers[@]} == 0)); then
  echo "fuzz: no fuzz targets"
  echo "0 0" >"$logdir/summary"
  exit 0
fi
slots=$(nproc)
rounds=$(( (${#fuzzers[@]} + slots - 1) / slots ))
# The same fuzzing per core everywhere: a two-core machine keeps its whole test command within
# its time instead of spending eight cores' budget on two.
default_budget=$((60 * slots))
((default_budget <= 480)) || default_budget=480
budget=${FUZZ_BUDGET_SECONDS:-$default_budget}
seconds=${FUZZ_SECONDS:-$(( budget / rounds ))}
((seconds >= 5)) || seconds=5
echo "fuzz: ${#fuzzers[@]} targets, ${seconds}s each, $slots at a time"

# At most one fuzzer per core at a time: each gets its full time slice. Every run leaves
# its exit status beside its log.
for f in "${fuzzers[@]}"; do
  # The next target starts as soon as one ends (a poll by the second lost about half a second
  # per target, some 30 s of the budget over a run).
  while (( $(jobs -rp | wc -l) >= slots )); do wait -n || true; done
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  seeds=$(find . -path './build*' -prune -o -type d -path "*/fuzz/corpus/$name" -print | head -n1)
  mkdir -p "$corpus"
  [ -n "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  # -close_fd_mask=3: the code under test may log every rejected input (hundreds of MB per
  # target); libFuzzer's own lines and any sanitizer report still reach the log.
  ( cd "$logdir" && rc=0 && "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=3 "$corpus" >"$name.log" 2>&1 || rc=$?; echo "$rc" >"$name.rc" ) &
done
wait
passed=0
failed=0
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  if [ "$(cat "$logdir/$name.rc" 2>/dev/null)" = "0" ]; then
    echo "fuzz: $name ran ${seconds}s clean"
    passed=$((passed + 1))
  else
    echo "fuzz: $name FAILED"; tail -n 40 "$logdir/$name.log"; failed=$((failed + 1))
  fi
done
echo "$passed $failed" >"$logdir/summary"
((failed == 0))
