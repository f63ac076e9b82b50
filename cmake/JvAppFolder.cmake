# The application folder in the shape the installer framework lays it down, installed with
#   cmake --install <build> --component appfolder --prefix <folder>
# programs flat at the top, the project's shared libraries in lib/, subfolders as named.
# Targets join with jv_install_appfolder; jv_appfolder_finish (called once every folder is in)
# adds the libraries and the target jv_appfolder that builds everything the folder holds.

# jv_install_appfolder(TARGETS <target>... [DESTINATION <subfolder>])
function(jv_install_appfolder)
  cmake_parse_arguments(A "" "DESTINATION" "TARGETS" ${ARGN})
  if(NOT A_DESTINATION)
    set(A_DESTINATION .)
  endif()
  install(TARGETS ${A_TARGETS} RUNTIME_DEPENDENCY_SET jv_appfolder_libraries
    RUNTIME DESTINATION ${A_DESTINATION} COMPONENT appfolder)
  set_property(GLOBAL APPEND PROPERTY JV_APPFOLDER_TARGETS ${A_TARGETS})
endfunction()

function(jv_appfolder_finish)
  get_property(targets GLOBAL PROPERTY JV_APPFOLDER_TARGETS)
  if(NOT targets)
    return()
  endif()
  # Only libraries this build made go into lib/; the system's stay where the system keeps them.
  install(RUNTIME_DEPENDENCY_SET jv_appfolder_libraries
    PRE_INCLUDE_REGEXES "^lib"
    POST_INCLUDE_REGEXES "^${CMAKE_BINARY_DIR}/"
    POST_EXCLUDE_REGEXES ".*"
    DIRECTORIES ${CMAKE_BINARY_DIR}
    LIBRARY DESTINATION lib COMPONENT appfolder)
  add_custom_target(jv_appfolder DEPENDS ${targets})
endfunction()
