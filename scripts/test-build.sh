#!/usr/bin/env bash
# Sourced by test.sh and fuzz.sh: the one clang build both use (AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer coverage for every object; fuzz executables also
# link libFuzzer), and the ThreadSanitizer build of the tests labelled "tsan". No benchmarks
# in either. Line tables are all a sanitizer report needs. ccache, when installed, keeps its
# default place (~/.cache/ccache).
jv_test_build=${JV_TEST_BUILD_DIR:-build-test}
jv_tsan_build=${JV_TSAN_BUILD_DIR:-build-tsan}
# The C library at -O1, as its fuzz targets want speed; the C++ code at -O0, which compiles
# about a third faster under the sanitizers and whose tests wait on processes and peers
# rather than on the processor.
jv_c_flags="-O1 -gline-tables-only"
jv_cxx_flags="-O0 -gline-tables-only"
# The C++ libraries and test programs compile in unity batches (cmake/JvUnityBuild.cmake): the
# code the units share is generated once per batch instead of once per unit. The sanitizer
# build links each folder's test programs as one (JV_TEST_PROGRAM_PER_FOLDER, cmake/JvBuild.cmake).

jv_configure() { # <build folder> <cmake options...>
  local dir=$1
  shift
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="$jv_c_flags" -DCMAKE_CXX_FLAGS_DEBUG="$jv_cxx_flags" \
    -DJV_BUILD_TESTS=ON -DJV_BUILD_BENCH=OFF -DJV_UNITY_BUILD=ON "$@" >/dev/null
}
jv_configure_test_build() {
  jv_configure "$jv_test_build" -DJV_SANITIZE=ON -DJV_BUILD_FUZZ=ON -DJV_TSAN=OFF -DJV_TEST_PROGRAM_PER_FOLDER=ON
}
jv_configure_tsan_build() { jv_configure "$jv_tsan_build" -DJV_SANITIZE=OFF -DJV_BUILD_FUZZ=OFF -DJV_TSAN=ON; }
