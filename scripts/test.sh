#!/usr/bin/env bash
# The test command. One clang build (build-test) with AddressSanitizer, UBSan and libFuzzer
# coverage serves both the tests and the fuzz targets; every CTest test runs in parallel; then,
# only when every one of them passed, the fuzz targets share a fixed time budget (fuzz.sh);
# then a ThreadSanitizer build (build-tsan) of the threaded components' tests (CTest label
# "tsan") runs them, failing on any report. Prints each phase's time and closes with one line
# "tests: N passed, N failed" counting CTest tests of both builds and fuzz targets.
#
# JV_PRUNE_BUILDS=1 (what .ci/run sets) keeps the disk small on a machine that builds once:
# the sanitizer build's objects go once it is linked, all but the fuzz targets and the libraries
# they load once its tests ran, and all of it but its logs before the ThreadSanitizer build
# starts. A later run then builds again.
set -euo pipefail
cd "$(dirname "$0")/.."
# Many tests run the built programs as nobody (uid 65534): a tree that other users cannot
# enter (a `mktemp -d` folder is 0700) fails them all with "Permission denied".
if [ "$(id -u)" = 0 ] && ! setpriv --reuid 65534 --regid 65534 --clear-groups test -x "$PWD" 2>/dev/null; then
  echo "test: $PWD is closed to other users; the tests run programs as nobody from it: open it and its parents (chmod o+x)" >&2
  exit 1
fi
. scripts/test-build.sh

started=$SECONDS
phase_start=$SECONDS
phase() { # <name>: the time since the previous phase ended
  echo "phase: $1 $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

bash scripts/setup.sh
phase setup
# Debian's python3 (setup.sh installs the modules the tests import for it) ahead of a version
# manager's shim on PATH: pyenv's runs several bash scripts per start, 0.5-2 s of processor
# each, and the tests start python3 as an oracle or a server hundreds of times.
export PATH="/usr/bin:$PATH"

jobs=$(nproc)
prune=${JV_PRUNE_BUILDS:-0}
# One test per core. Twice the cores kept them no busier: on 8 cores the same tests took
# 806 s at -j16 and 685 s at -j8, as every test's polls and process starts slow down
# beside the others'.
test_jobs=$jobs
# clang 14's __tls_get_addr interceptor can mistake a dynamic TLS block for an old glibc
# header; LeakSanitizer's tracer then dies at exit now and then ("Tracer caught signal 11").
# Every sanitized program the tests start inherits this.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0"

jv_configure_test_build
cmake --build "$jv_test_build" -j "$jobs"
if [ "$prune" = 1 ]; then
  find "$jv_test_build" -name '*.o' -delete  # only the linked programs are needed from here on
fi
phase "build (ASan+UBSan, tests and fuzz targets)"

# "N% tests passed, F tests failed out of T" -> "T F"; nothing when there is no such line.
ctest_counts() { grep -Eo '[0-9]+ tests failed out of [0-9]+' "$1" | tail -n1 | awk '{print $NF, $1}'; }

ctest_rc=0
ctest --test-dir "$jv_test_build" -j "$test_jobs" --output-on-failure --timeout 600 \
  | tee "$jv_test_build/ctest.log" || ctest_rc=$?
phase "ctest (ASan+UBSan)"

fuzz_rc=0
fuzz_summary="$jv_test_build/fuzz-logs/summary"
rm -f "$fuzz_summary"
if [ "$ctest_rc" -eq 0 ]; then
  if [ "$prune" = 1 ]; then
    # The fuzz targets need only themselves and the libraries they load (0.2 of 2.5 GB).
    find "$jv_test_build" -type f ! -name '*_fuzzer' ! -name '*.so' ! -name '*.so.*' ! -name ctest.log -delete
  fi
  JV_FUZZ_PREBUILT=1 bash scripts/fuzz.sh || fuzz_rc=$?
  phase fuzz
else
  echo "fuzz: skipped, tests already failed"
fi

if [ "$prune" = 1 ]; then
  # Only the logs the summary below reads are kept.
  find "$jv_test_build" -mindepth 1 -maxdepth 1 ! -name ctest.log ! -name fuzz-logs -exec rm -rf {} +
fi

tsan_rc=0
jv_configure_tsan_build
cmake --build "$jv_tsan_build" --target jv_tests -j "$jobs"
if [ "$prune" = 1 ]; then
  find "$jv_tsan_build" -name '*.o' -delete
fi
phase "build (TSan, tests labelled tsan)"
# Any report ends the test process with an error (halt_on_error), so CTest counts it failed.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$jv_tsan_build" -L tsan -j "$test_jobs" --output-on-failure --timeout 600 \
  | tee "$jv_tsan_build/ctest.log" || tsan_rc=$?
phase "ctest (TSan)"

passed=0
failed=0
for log in "$jv_test_build/ctest.log" "$jv_tsan_build/ctest.log"; do
  read -r total bad < <(ctest_counts "$log" || true) || true
  if [ -n "${total:-}" ]; then
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  else
    failed=$((failed + 1))  # CTest ended without a summary
  fi
  total=""
done
if [ -f "$fuzz_summary" ]; then
  read -r fuzz_passed fuzz_failed <"$fuzz_summary"
  passed=$((passed + fuzz_passed))
  failed=$((failed + fuzz_failed))
elif [ "$fuzz_rc" -ne 0 ]; then
  failed=$((failed + 1))
fi
# CI shows only the end of this output: what failed comes again here, last.
recap() {
  local log rc
  for log in "$jv_test_build/ctest.log" "$jv_tsan_build/ctest.log"; do
    [ -f "$log" ] && sed -n '/The following tests FAILED:/,$p' "$log" | head -n 25
  done
  for rc in "$jv_test_build"/fuzz-logs/*.rc; do
    [ -f "$rc" ] && [ "$(cat "$rc")" != 0 ] || continue
    echo "fuzz target $(basename "$rc" .rc) failed (exit $(cat "$rc")):"
    grep -v '^#[0-9]' "${rc%.rc}.log" | tail -n 25
  done
  df -h "$jv_test_build/.." /tmp 2>/dev/null || true
}
if [ "$ctest_rc" -ne 0 ] || [ "$tsan_rc" -ne 0 ] || [ "$fuzz_rc" -ne 0 ]; then
  recap
fi
echo "phase: total $((SECONDS - started)) s"
echo "tests: $passed passed, $failed failed"
[ "$ctest_rc" -eq 0 ] && [ "$tsan_rc" -eq 0 ] && [ "$fuzz_rc" -eq 0 ]
