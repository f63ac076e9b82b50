#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (default 60),
# several at a time. Fails when any of them finds a crash, a leak or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${JV_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DJV_BUILD_FUZZ=ON -DJV_BUILD_TESTS=OFF -DJV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

mapfile -t fuzzers < <(find "$build" -type f -executable -name '*_fuzzer' | sort)
if ((${#fuzzers[@]} == 0)); then
  echo "fuzz: no fuzz targets"
  exit 0
fi
logdir="$build/fuzz-logs"
mkdir -p "$logdir"
rm -f "$logdir"/*.rc
# At most one fuzzer per core at a time: each gets its full time slice. Every run leaves
# its exit status beside its log.
slots=$(nproc)
for f in "${fuzzers[@]}"; do
  while (( $(jobs -rp | wc -l) >= slots )); do sleep 1; done
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  seeds=$(find . -path './build*' -prune -o -type d -path "*/fuzz/corpus/$name" -print | head -n1)
  mkdir -p "$corpus"
  [ -n "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  ( cd "$logdir" && rc=0 && "$OLDPWD/$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      "$OLDPWD/$corpus" >"$name.log" 2>&1 || rc=$?; echo "$rc" >"$name.rc" ) &
done
wait
failed=0
for f in "${fuzzers[@]}"; do
  name=$(basename "$f")
  if [ "$(cat "$logdir/$name.rc" 2>/dev/null)" = "0" ]; then
    echo "fuzz: $name ran ${seconds}s clean"
  else
    echo "fuzz: $name FAILED"; tail -n 40 "$logdir/$name.log"; failed=1
  fi
done
exit $failed
