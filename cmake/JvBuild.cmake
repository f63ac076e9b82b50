# Project-wide compile flags and helpers for tests, benchmarks and fuzz targets.
#
# Build kinds (scripts/test.sh and scripts/fuzz.sh make the first two):
#   JV_SANITIZE=ON JV_BUILD_FUZZ=ON  (clang)  one build for the tests and the fuzz targets:
#       everything with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage
#       instrumentation (fuzzer-no-link); only the fuzz executables link libFuzzer's main.
#   JV_TSAN=ON                       (clang)  ThreadSanitizer; only the tests labelled "tsan"
#       are CTest tests, and target jv_tests builds just them.
#   JV_BUILD_BENCH=ON, no sanitizer           the benchmarks (a separate build).

add_compile_options(-Wall -Wextra)
add_compile_definitions($<$<COMPILE_LANGUAGE:C>:_GNU_SOURCE>)

if(JV_SANITIZE AND JV_TSAN)
  message(FATAL_ERROR "JV_SANITIZE and JV_TSAN exclude each other: make two build folders")
endif()
if((JV_TSAN OR JV_BUILD_FUZZ) AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "JV_TSAN and JV_BUILD_FUZZ need clang (CC=clang CXX=clang++)")
endif()

if(JV_SANITIZE OR JV_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Programs at a fixed address in this build: a position-independent one relocates at each
  # start every pointer the sanitizers' and the coverage's tables hold (up to a million in a
  # test program), the largest single cost of the tests' thousands of process starts (a third
  # of a test program's start and exit). Libraries stay position independent; the objects are
  # unchanged (Qt's -fPIC included).
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
endif()
if(JV_BUILD_FUZZ)
  # Coverage for libFuzzer everywhere; the libFuzzer main only in the fuzz executables.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_custom_target(fuzzers)
endif()
if(JV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# clang links with lld when it is there: several times faster than ld.bfd over the many
# test executables.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_program(JV_LLD ld.lld)
  if(JV_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Options every test executable shares. The precompiled header is built once with them and
# reused by every test, so they must stay identical for all tests (a test may add its own
# definitions, but not change these). Test code gets no fuzzing coverage: only the code under
# test is fuzzed, and the instrumentation doubled the tests' compile time.
set(JV_TEST_COMPILE_DEFINITIONS JV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# -fPIC after CMake's -fPIE: Qt requires position-independent code of what links it, and a
# precompiled header serves only code compiled with the same choice.
set(JV_TEST_COMPILE_OPTIONS -fPIC)
if(JV_SANITIZE OR JV_BUILD_FUZZ OR JV_TSAN)
  # The test code itself unoptimised: it halves the compile time of the sanitized test
  # objects; the code under test keeps the build's optimisation.
  list(APPEND JV_TEST_COMPILE_OPTIONS -O0)
endif()
if(JV_BUILD_FUZZ)
  list(APPEND JV_TEST_COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()

# The headers nearly every test parses (GoogleTest and GoogleMock above all), compiled once.
# A test with C files among its sources reuses the C header (nothing but <stddef.h>).
set(JV_TEST_PCH_HEADERS
  "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
foreach(header gtest/gtest.h gmock/gmock.h nlohmann/json.hpp algorithm atomic chrono
    condition_variable fstream functional map memory mutex set sstream string thread vector)
  list(APPEND JV_TEST_PCH_HEADERS "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
endforeach()

if(JV_BUILD_TESTS)
  # Every test executable, so a build can ask for the tests alone (cmake --build --target jv_tests).
  add_custom_target(jv_tests)
  add_executable(jv_test_pch ${CMAKE_CURRENT_LIST_DIR}/jv_test_pch.cpp ${CMAKE_CURRENT_LIST_DIR}/jv_test_pch.c)
  target_link_libraries(jv_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(jv_test_pch PRIVATE ${JV_TEST_COMPILE_DEFINITIONS})
  target_compile_options(jv_test_pch PRIVATE ${JV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(jv_test_pch PRIVATE ${JV_TEST_PCH_HEADERS})
endif()

# jv_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest program; its cases or suites become CTest tests (below), so `ctest -j`
# spreads them over the cores. Suite names are unique across the project. One case alone:
# `<program> --gtest_filter=<Suite>.<Case>`. Every test gets a fresh state root (see
# platform/testsupport/TestMain.cpp), so tests never share registry or folders, whether they
# run one per process or a whole executable at once.
#
# Processes: one CTest test per case ("<Suite>.<Case>", each in a process of its own), unless
# the folder sets JV_TEST_SUITE_PROCESSES ON (inherited by its subfolders): then one CTest test
# per suite ("<Suite>.*"), its cases in one process, which saves a sanitized process start and
# exit (about 0.3 s of processor) per case. A program there whose cases keep process-wide state
# they do not reset sets JV_TEST_PER_CASE_<name> ON.
#
# Labels: LABELS, plus those listed in JV_TEST_LABELS_<name> (a variable the folder sets
# before its glob loop, e.g. set(JV_TEST_LABELS_jvlib_jvthread tsan)). Label "tsan": the
# tests exercise threads and also run in the ThreadSanitizer build.
#
# One program per folder (JV_TEST_PROGRAM_PER_FOLDER, the sanitizer build of
# scripts/test-build.sh): <name> is then an object library, and the folder's programs with the
# same labels and process mode link as one, <folder>_tests (or <folder>_tests_per_case), since
# each link of a sanitized test program costs as much as compiling it. Processes and CTest names
# stay as above. Programs labelled "tsan" keep their own (the ThreadSanitizer build links only
# those), and so does one that must be a program of its own, set before the call with the
# reason beside it: set(JV_TEST_OWN_PROGRAM_<name> ON).
#
# Child-process entry points: a test suite whose name ends in "Child" with tests named
# DISABLED_<entry> runs only when a test starts its own executable with
# --gtest_also_run_disabled_tests --gtest_filter=<Suite>.DISABLED_<entry>; it is not a CTest test.
function(jv_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT JV_BUILD_TESTS)
    return()
  endif()
  list(APPEND T_LABELS ${JV_TEST_LABELS_${name}})
  if(JV_TEST_SUITE_PROCESSES AND NOT JV_TEST_PER_CASE_${name})
    set(per_case OFF)
  else()
    set(per_case ON)
  endif()
  if(JV_TEST_PROGRAM_PER_FOLDER AND NOT JV_TSAN AND NOT "tsan" IN_LIST T_LABELS
      AND NOT JV_TEST_OWN_PROGRAM_${name})
    _jv_folder_test_program(program "${per_case}" "${T_LABELS}")
    # A helper source two of the folder's tests share is compiled once in the shared program.
    get_target_property(claimed ${program} JV_TEST_SOURCES)
    set(sources)
    foreach(source ${T_SOURCES})
      get_filename_component(source ${source} ABSOLUTE)
      if(NOT source IN_LIST claimed)
        list(APPEND sources ${source})
        set_property(TARGET ${program} APPEND PROPERTY JV_TEST_SOURCES ${source})
      endif()
    endforeach()
    add_library(${name} OBJECT ${sources})
    set_target_properties(${name} PROPERTIES JV_TEST_PART ON)
    target_link_libraries(${name} PUBLIC ${T_LIBS} jvtest_main GTest::gtest GTest::gmock)
    _jv_test_compile_settings(${name})
    target_link_libraries(${program} PRIVATE ${name})
    set_property(TARGET ${program} APPEND PROPERTY JV_TEST_PARTS ${name})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} jvtest_main GTest::gtest GTest::gmock)
  _jv_test_compile_settings(${name})
  if(JV_TSAN AND NOT "tsan" IN_LIST T_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  _jv_register_gtest_program(${name} "${per_case}" "${T_LABELS}")
endfunction()

# The flags every test unit shares, with the precompiled header built from them.
function(_jv_test_compile_settings target)
  # JV_SOURCE_DIR: tests that read the sources themselves find them here.
  target_compile_definitions(${target} PRIVATE ${JV_TEST_COMPILE_DEFINITIONS})
  target_compile_options(${target} PRIVATE ${JV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM jv_test_pch)
endfunction()

# The folder's shared test program for one process mode and label set, made on first use.
function(_jv_folder_test_program out per_case labels)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "${folder}" program)
  string(APPEND program "_tests")
  if(per_case)
    string(APPEND program "_per_case")
  endif()
  if(labels)
    list(SORT labels)
    string(MAKE_C_IDENTIFIER "${labels}" label_id)
    string(APPEND program "_${label_id}")
  endif()
  if(NOT TARGET ${program})
    # The objects come from the tests' object libraries (target_link_libraries above).
    add_executable(${program})
    target_link_libraries(${program} PRIVATE jvtest_main GTest::gtest GTest::gmock)
    _jv_register_gtest_program(${program} "${per_case}" "${labels}")
    set_property(GLOBAL APPEND PROPERTY JV_FOLDER_TEST_PROGRAMS ${program})
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# Called once every folder is in. An object library's objects reach only what links it
# directly (Qt resources, for one, register from objects nothing refers to): the object
# libraries each test links directly, the shared program links directly too.
function(jv_folder_test_programs_finish)
  get_property(programs GLOBAL PROPERTY JV_FOLDER_TEST_PROGRAMS)
  foreach(program ${programs})
    get_target_property(parts ${program} JV_TEST_PARTS)
    set(objects)
    foreach(part ${parts})
      get_target_property(links ${part} LINK_LIBRARIES)
      foreach(link ${links})
        _jv_target_named(${link} link)
        if(NOT link)
          continue()
        endif()
        get_target_property(type ${link} TYPE)
        get_target_property(test_part ${link} JV_TEST_PART)
        if(type STREQUAL "OBJECT_LIBRARY" AND NOT test_part AND NOT link IN_LIST objects)
          list(APPEND objects ${link})
        endif()
      endforeach()
    endforeach()
    if(objects)
      target_link_libraries(${program} PRIVATE ${objects})
    endif()
  endforeach()
endfunction()

# Makes `target`'s cases or suites CTest tests, listed from the program as built.
function(_jv_register_gtest_program name per_case labels)
  add_dependencies(jv_tests ${name})
  # Sanitizer reports stop the test: -fno-sanitize-recover=all, and ASan halts by default.
  if(per_case)
    set(registration cases)
    set(properties "TIMEOUT 300")
  else()
    set(registration suites)
    set(properties "TIMEOUT 600")
  endif()
  if(labels)
    string(APPEND properties " LABELS [=[${labels}]=]")
  endif()
  # The tests are listed when CTest starts (cmake/JvGtestSuites.cmake), from the program as built.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(JV_SUITES_EXE [==[$<TARGET_FILE:${name}>]==])
set(JV_SUITES_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_${registration}.cmake]==])
set(JV_SUITES_NAME [==[${name}]==])
set(JV_SUITES_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(JV_SUITES_PROPERTIES [==[${properties}]==])
set(JV_SUITES_PER_CASE ${per_case})
include([==[${PROJECT_SOURCE_DIR}/cmake/JvGtestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  # Listed right after the link, in parallel with the rest of the build.
  add_custom_command(TARGET ${name} POST_BUILD COMMAND ${CMAKE_COMMAND} -P "${include_file}" VERBATIM)
endfunction()

# jv_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(jv_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT JV_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# jv_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>]): only in a clang build
# with JV_BUILD_FUZZ=ON (scripts/test.sh, scripts/fuzz.sh).
function(jv_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT JV_BUILD_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY JV_FUZZERS $<TARGET_FILE:${name}>)
endfunction()
