# Run at install time for the application folder (jv_appfolder_finish): every ELF file laid in
# FOLDER loses its debug information, which is kept beside the build as distributions keep it,
# by build id: DEBUG_DIR/.build-id/<first two hex digits>/<the rest>.debug (gdb finds it with
# "set debug-file-directory DEBUG_DIR"). The symbol table stays, so sanitizer reports of the
# installed programs still name their functions.
#   cmake -DFOLDER=<folder> -DDEBUG_DIR=<folder> -DOBJCOPY=<objcopy> -DREADELF=<readelf> -P JvStripInstalled.cmake
foreach(variable FOLDER DEBUG_DIR OBJCOPY READELF)
  if(NOT ${variable})
    message(FATAL_ERROR "JvStripInstalled: ${variable} is required")
  endif()
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${FOLDER}/*")
set(stripped 0)
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  # Laid again over an installation: what is stripped already is left as it is (it may run).
  execute_process(COMMAND "${READELF}" -S --wide "${file}" OUTPUT_VARIABLE sections ERROR_QUIET)
  if(NOT sections MATCHES "\\.debug_")
    continue()
  endif()
  execute_process(COMMAND "${READELF}" -n "${file}" OUTPUT_VARIABLE notes ERROR_QUIET)
  if(notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    set(debug_file "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
    # The same id is the same program: kept once. Written under a name of its own, then
    # renamed, as two installs of one build may run at once.
    if(NOT EXISTS "${debug_file}")
      get_filename_component(debug_folder "${debug_file}" DIRECTORY)
      file(MAKE_DIRECTORY "${debug_folder}")
      string(RANDOM LENGTH 12 suffix)
      execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${file}" "${debug_file}.${suffix}"
        RESULT_VARIABLE kept ERROR_VARIABLE why)
      if(NOT kept EQUAL 0)
        message(FATAL_ERROR "JvStripInstalled: ${file}: the debug information could not be kept: ${why}")
      endif()
      file(RENAME "${debug_file}.${suffix}" "${debug_file}")
    endif()
  else()
    message(WARNING "JvStripInstalled: ${file} has no build id; its debug information is dropped")
  endif()
  # The file keeps the time the install gave it (the build's): a later install of the same
  # build finds it up to date and leaves it, also while it runs.
  execute_process(COMMAND touch -r "${file}" "${file}.time")
  execute_process(COMMAND "${OBJCOPY}" --strip-debug "${file}" RESULT_VARIABLE done ERROR_VARIABLE why)
  execute_process(COMMAND touch -r "${file}.time" "${file}")
  file(REMOVE "${file}.time")
  if(NOT done EQUAL 0)
    message(FATAL_ERROR "JvStripInstalled: ${file} could not be stripped: ${why}")
  endif()
  math(EXPR stripped "${stripped} + 1")
endforeach()
message(STATUS "Stripped ${stripped} programs and libraries in ${FOLDER}; debug information in ${DEBUG_DIR}")
