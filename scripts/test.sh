#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test (CTest, in parallel), then the fuzz targets for a bounded time. Ends with one line
# "tests: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${JV_TEST_BUILD_DIR:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJV_SANITIZE=ON \
  -DJV_BUILD_TESTS=ON -DJV_BUILD_BENCH=ON -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1"
cmake --build "$build" -j "$jobs"

ctest_rc=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 | tee "$build/ctest.log" \
  || ctest_rc=$?

fuzz_rc=0
bash scripts/fuzz.sh || fuzz_rc=$?

summary=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$build/ctest.log" | tail -n1 || true)
failed=$(echo "$summary" | awk '{print $1}')
total=$(echo "$summary" | awk '{print $NF}')
if [ -n "$total" ]; then
  echo "tests: $((total - failed)) passed, $failed failed"
fi
[ "$ctest_rc" -eq 0 ] && [ "$fuzz_rc" -eq 0 ]
