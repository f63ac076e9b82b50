# The application folder in the shape the installer framework lays it down, installed with
#   cmake --install <build> --component appfolder --prefix <folder>
# programs flat at the top, the project's shared libraries in lib/, subfolders as named. A
# plain install (every component) leaves the component out: it is asked for by name only.
# The laid programs and libraries are stripped of their debug information, which stays beside
# the build in <build>/debug/.build-id/ (JvStripInstalled.cmake).
# Targets join with jv_install_appfolder; jv_appfolder_finish (called once every folder is in)
# adds the shared libraries the programs link and the target jv_appfolder that builds
# everything the folder holds and strips it once.

# jv_install_appfolder(TARGETS <target>... [DESTINATION <subfolder>])
function(jv_install_appfolder)
  cmake_parse_arguments(A "" "DESTINATION" "TARGETS" ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION .)
  endif()
  install(TARGETS ${A_TARGETS} RUNTIME DESTINATION ${A_DESTINATION} COMPONENT appfolder EXCLUDE_FROM_ALL)
  set_property(GLOBAL APPEND PROPERTY JV_APPFOLDER_TARGETS ${A_TARGETS})
  set_property(GLOBAL APPEND PROPERTY JV_APPFOLDER_PROGRAMS ${A_TARGETS})
endfunction()

function(jv_appfolder_finish)
  get_property(targets GLOBAL PROPERTY JV_APPFOLDER_TARGETS)
  get_property(programs GLOBAL PROPERTY JV_APPFOLDER_PROGRAMS)
  if(NOT targets)
    return()
  endif()
  # The project's shared libraries the programs link, directly or through their other libraries.
  set(linked)
  foreach(program IN LISTS programs)
    _jv_linked_targets(${program} program_linked)
    list(APPEND linked ${program_linked})
  endforeach()
  list(REMOVE_DUPLICATES linked)
  set(libraries)
  foreach(target IN LISTS linked)
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    if(type STREQUAL "SHARED_LIBRARY" AND NOT imported)
      list(APPEND libraries ${target})
    endif()
  endforeach()
  if(libraries)
    install(TARGETS ${libraries} LIBRARY DESTINATION lib NAMELINK_SKIP COMPONENT appfolder EXCLUDE_FROM_ALL)
  endif()
  # Last of the component's rules: the laid programs and libraries stripped, their debug
  # information kept in <build>/debug by build id (JvStripInstalled.cmake).
  # GNU readelf where there is one: a clang build's llvm-readelf loads all of LLVM at each
  # start (0.3 s of processor against 0.07 s), and each folder laid reads every program.
  find_program(JV_GNU_READELF readelf)
  set(readelf ${CMAKE_READELF})
  if(JV_GNU_READELF)
    set(readelf ${JV_GNU_READELF})
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DFOLDER=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
      \"-DDEBUG_DIR=${CMAKE_BINARY_DIR}/debug\" \"-DOBJCOPY=${CMAKE_OBJCOPY}\" \"-DREADELF=${readelf}\"
      -P \"${PROJECT_SOURCE_DIR}/cmake/JvStripInstalled.cmake\" COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT appfolder EXCLUDE_FROM_ALL)
  # The folder laid and stripped once per build, then dropped: what it leaves is the stripped
  # files kept by build id, which every folder laid later (each install test, each run) copies
  # instead of stripping the same programs again, several at once at the start of a test run.
  set(staged ${CMAKE_BINARY_DIR}/debug/appfolder-staged)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debug/appfolder.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${staged}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component appfolder --prefix ${staged}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${staged}
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/debug/appfolder.stamp
    DEPENDS ${targets} ${libraries}
    COMMENT "Stripping the application folder's programs and libraries"
    VERBATIM)
  add_custom_target(jv_appfolder DEPENDS ${CMAKE_BINARY_DIR}/debug/appfolder.stamp)
  add_dependencies(jv_appfolder ${targets})
endfunction()
