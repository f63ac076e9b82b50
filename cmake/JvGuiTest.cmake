# GUI tests: each test program runs as one CTest test under a private Xvfb display and a
# private session bus (cmake/gui-test-run.sh), with Mesa's llvmpipe for OpenGL. The program's main is the
# common test main (a fresh state root per test); jvgui_testsupport makes the one
# QApplication (after setting the default OpenGL ES 2.0 surface format) before the first test.
#
# add_gui_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TRAY]
#              [SERVER_ARGS <Xvfb arguments>] [ARGS <program arguments...>])
#   TRAY runs trayer as the tray host. Screenshots a test keeps go to
#   <build>/gui-artifacts/<name>/ ($JV_GUI_ARTIFACTS).
# add_gui_test_run(<test name> <target> [TRAY] [SERVER_ARGS ...] [ARGS ...]): one more CTest
#   entry for the same program, e.g. on a display with another DPI and a test filter.
set(JV_GUI_TEST_RUNNER ${CMAKE_CURRENT_LIST_DIR}/gui-test-run.sh)
# What every program under the runner needs: the suppressions of the libraries the GUI loads,
# and the library that keeps Mesa's driver loaded (testfixtures/gldriver).
set(JV_GUI_TEST_ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui-lsan.supp"
  "JV_GL_DRIVER_KEEPER=$<TARGET_FILE:jv_keep_gl_driver>")

# The runner's own check, once: what it starts finds the private session bus, so no program
# makes libdbus autolaunch one (a fork inside a threaded program, see gui-test-run.sh).
get_property(jv_gui_runner_checked GLOBAL PROPERTY JV_GUI_RUNNER_CHECKED)
if(JV_BUILD_TESTS AND NOT jv_gui_runner_checked)
  set_property(GLOBAL PROPERTY JV_GUI_RUNNER_CHECKED ON)
  add_test(NAME gui_test_run_session_bus COMMAND ${JV_GUI_TEST_RUNNER} -- sh -c
    "test -n \"$DBUS_SESSION_BUS_ADDRESS\" && dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetId")
  set_tests_properties(gui_test_run_session_bus PROPERTIES TIMEOUT 60 LABELS gui)
endif()

function(add_gui_test_run test target)
  cmake_parse_arguments(R "TRAY" "SERVER_ARGS" "ARGS;LABELS" ${ARGN})
  set(runner_args)
  if(R_TRAY)
    list(APPEND runner_args --tray)
  endif()
  if(R_SERVER_ARGS)
    list(APPEND runner_args --server-args "${R_SERVER_ARGS}")
  endif()
  add_test(NAME ${test} COMMAND ${JV_GUI_TEST_RUNNER} ${runner_args} -- $<TARGET_FILE:${target}> ${R_ARGS})
  set(artifacts ${CMAKE_BINARY_DIR}/gui-artifacts/${test})
  # A whole GUI program runs for minutes: started early (CTest starts the costly tests first
  # when it has no timings yet), it overlaps the many short tests instead of ending the run alone.
  set_tests_properties(${test} PROPERTIES TIMEOUT 600 COST 500 LABELS "gui;${R_LABELS}"
    ENVIRONMENT "JV_GUI_ARTIFACTS=${artifacts};${JV_GUI_TEST_ENVIRONMENT}")
endfunction()

function(add_gui_test name)
  cmake_parse_arguments(T "TRAY" "SERVER_ARGS" "SOURCES;LIBS;LABELS;ARGS" ${ARGN})
  if(NOT JV_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} jvgui_testsupport jvtest_main GTest::gtest GTest::gmock)
  # The tests' shared flags, so the Qt tests' precompiled header serves it (cmake/JvQtTestPch.cmake).
  target_compile_definitions(${name} PRIVATE ${JV_TEST_COMPILE_DEFINITIONS})
  target_compile_options(${name} PRIVATE ${JV_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM jv_test_pch)
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  if(JV_TSAN AND NOT "tsan" IN_LIST T_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  add_dependencies(jv_tests ${name})
  set(run_args)
  if(T_TRAY)
    list(APPEND run_args TRAY)
  endif()
  if(T_SERVER_ARGS)
    list(APPEND run_args SERVER_ARGS "${T_SERVER_ARGS}")
  endif()
  add_gui_test_run(${name} ${name} ${run_args} ARGS ${T_ARGS} LABELS ${T_LABELS})
endfunction()
