# Runtime search paths without empty elements.
#
# CMake links a target that has install rules with its build-tree RUNPATH padded with ':' up
# to the length of the install RUNPATH (at least one trailing ':'), to rewrite it in place at
# install time. The loader reads an empty element as the current folder: a build-tree
# program started from a folder holding a library of a name it needs would load that one.
#
# So every program and shared library that can be installed (all but the test, benchmark and
# fuzz programs, which CMake links without padding) is linked with its install RUNPATH, which
# CMake leaves alone at install, preceded by the build-tree folders of the project's shared
# libraries it links. The install removes those folders from every file it lays down (an
# install step of all components, run after the others), so an installed file carries its
# install RUNPATH exactly as before.
#
# jv_build_runpaths_finish(): called once every folder is in (the top-level CMakeLists.txt).

# Programs CMake links without padding: they have no install rules.
function(_jv_runpath_is_test_program target out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  set(${out} OFF PARENT_SCOPE)
  foreach(marker jvtest_main benchmark::benchmark -fsanitize=fuzzer)
    if(marker IN_LIST direct)
      set(${out} ON PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

function(jv_build_runpaths_finish)
  _jv_targets_under(${PROJECT_SOURCE_DIR} targets)
  set(built_files)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT excluded)
      string(APPEND built_files "$<TARGET_FILE:${target}>\n")
    endif()
    _jv_runpath_is_test_program(${target} test_program)
    if(test_program)
      continue()
    endif()
    set_property(TARGET ${target} PROPERTY BUILD_WITH_INSTALL_RPATH ON)
    get_target_property(skip_build ${target} SKIP_BUILD_RPATH)
    if(skip_build)
      continue()
    endif()
    _jv_linked_targets(${target} linked)
    foreach(library IN LISTS linked)
      get_target_property(library_type ${library} TYPE)
      get_target_property(imported ${library} IMPORTED)
      if(library_type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT imported AND NOT library STREQUAL target)
        # Before the install RUNPATH on the link line: the build tree's libraries come first.
        target_link_options(${target} PRIVATE "LINKER:-rpath,$<TARGET_FILE_DIR:${library}>")
      endif()
    endforeach()
  endforeach()

  # Last of all install steps (CMP0082: the folders' steps ran where they were added), of
  # every component: the application folder (cmake/JvAppFolder.cmake) is laid by it too.
  install(CODE "
    include(\"${PROJECT_SOURCE_DIR}/cmake/JvStripBuildRunpaths.cmake\")
    list(TRANSFORM CMAKE_INSTALL_MANIFEST_FILES PREPEND \"\$ENV{DESTDIR}\" OUTPUT_VARIABLE jv_installed)
    jv_strip_build_runpaths(\"${CMAKE_BINARY_DIR}\" \${jv_installed})
  " ALL_COMPONENTS)

  # The checks (cmake/JvCheckRunpaths.cmake): every built program and library, and an install
  # of a library without and one with build-tree folders.
  if(NOT JV_BUILD_TESTS OR JV_TSAN)
    return()
  endif()
  set(checks ${CMAKE_BINARY_DIR}/runpath-checks)
  file(GENERATE OUTPUT ${checks}/built-files.txt CONTENT "${built_files}")
  add_test(NAME BuildRunpaths.BuiltFilesNameOnlyFolders COMMAND ${CMAKE_COMMAND} -DJV_MODE=built
    -DJV_FILES=${checks}/built-files.txt -P ${PROJECT_SOURCE_DIR}/cmake/JvCheckRunpaths.cmake)
  if(TARGET jvliball AND TARGET jvvpnprivatesdk)
    file(GENERATE OUTPUT ${checks}/installed.txt CONTENT
"jvliball|${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:jvliball>|\$ORIGIN/../${CMAKE_INSTALL_LIBDIR}:\$ORIGIN/lib
jvvpnprivatesdk|${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:jvvpnprivatesdk>|\$ORIGIN
")
    add_test(NAME BuildRunpaths.InstalledFilesKeepTheInstallRunpath COMMAND ${CMAKE_COMMAND} -DJV_MODE=installed
      -DJV_BUILD=${CMAKE_BINARY_DIR} -DJV_PREFIX=${checks}/prefix -DJV_EXPECTED=${checks}/installed.txt
      -P ${PROJECT_SOURCE_DIR}/cmake/JvCheckRunpaths.cmake)
  endif()
  # The application folder as the installer framework lays it: each program with its install
  # RUNPATH, no file naming the build tree.
  if(TARGET jv_appfolder)
    get_property(programs GLOBAL PROPERTY JV_APPFOLDER_PROGRAMS)
    set(rows)
    foreach(program IN LISTS programs)
      string(APPEND rows "$<TARGET_FILE_NAME:${program}>|$<JOIN:$<TARGET_PROPERTY:${program},INSTALL_RPATH>,:>\n")
    endforeach()
    file(GENERATE OUTPUT ${checks}/appfolder.txt CONTENT "${rows}")
    add_test(NAME BuildRunpaths.AppFolderNamesNoBuildFolder COMMAND ${CMAKE_COMMAND} -DJV_MODE=appfolder
      -DJV_BUILD=${CMAKE_BINARY_DIR} -DJV_PREFIX=${checks}/appfolder -DJV_EXPECTED=${checks}/appfolder.txt
      -P ${PROJECT_SOURCE_DIR}/cmake/JvCheckRunpaths.cmake)
  endif()
endfunction()
