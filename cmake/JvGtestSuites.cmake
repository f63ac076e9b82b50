# Run by CTest before any test (a directory's TEST_INCLUDE_FILES, written by jv_add_gtest):
# lists a GoogleTest program and registers one CTest test per test case ("<Suite>.<Case>") or
# per suite ("<Suite>.*", the suite's cases in one process), each named as its filter. The
# build already ran it once per program as a script (cmake -P, after the link), which writes the
# registrations only: CTest reads the programs one after another, the build lists them side by
# side. A
# sanitizer build spends about 0.3 s of processor starting and ending each test process, as
# much as most cases take.
#
# In: JV_SUITES_EXE (the program), JV_SUITES_FILE (where the registrations are cached until
# the program is rebuilt), JV_SUITES_NAME (the program's target), JV_SUITES_DIR (working
# folder), JV_SUITES_PROPERTIES (CTest properties of every suite), JV_SUITES_PER_CASE (ON: one
# test per case).
set(listing_only OFF)
if(CMAKE_SCRIPT_MODE_FILE)
  set(listing_only ON)
endif()
if(NOT EXISTS "${JV_SUITES_EXE}")
  if(NOT listing_only)
    add_test("${JV_SUITES_NAME}_NOT_BUILT" "${JV_SUITES_NAME}_NOT_BUILT")
  endif()
  return()
endif()

if(NOT EXISTS "${JV_SUITES_FILE}" OR "${JV_SUITES_EXE}" IS_NEWER_THAN "${JV_SUITES_FILE}")
  execute_process(COMMAND "${JV_SUITES_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${JV_SUITES_DIR}" TIMEOUT 60
    OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listed)
  if(NOT listed EQUAL 0)
    # A program that cannot list its tests fails as a test of its own, not the whole run.
    file(WRITE "${JV_SUITES_FILE}.failed" "${listing}${listing_errors}")
    file(REMOVE "${JV_SUITES_FILE}")
    if(NOT listing_only)
      add_test("${JV_SUITES_NAME}_NOT_LISTED" cat "${JV_SUITES_FILE}.failed" /nonexistent)
    endif()
    return()
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(filters "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      set(listed OFF)
    elseif(line MATCHES "^  ([^ ]+)" AND suite)
      set(case "${CMAKE_MATCH_1}")
      # Child-process entry points (DISABLED_ cases) are no tests.
      if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
        if(JV_SUITES_PER_CASE)
          list(APPEND filters "${suite}.${case}")
        elseif(NOT listed)
          list(APPEND filters "${suite}.*")
          set(listed ON)
        endif()
      endif()
    endif()
  endforeach()
  set(script "")
  foreach(filter IN LISTS filters)
    string(APPEND script
      "add_test([==[${filter}]==] [==[${JV_SUITES_EXE}]==] [==[--gtest_filter=${filter}]==])\n"
      "set_tests_properties([==[${filter}]==] PROPERTIES WORKING_DIRECTORY [==[${JV_SUITES_DIR}]==]"
      " ${JV_SUITES_PROPERTIES})\n")
  endforeach()
  file(WRITE "${JV_SUITES_FILE}" "${script}")
endif()
if(NOT listing_only)
  include("${JV_SUITES_FILE}")
endif()
