# Run at install time for the application folder (jv_appfolder_finish): every ELF file laid in
# FOLDER loses its debug information, which is kept beside the build as distributions keep it,
# by build id: DEBUG_DIR/.build-id/<first two hex digits>/<the rest>.debug (gdb finds it with
# "set debug-file-directory DEBUG_DIR"), and the stripped file beside it (<rest>.stripped),
# which later folders laid from the same build copy. The symbol table stays, so sanitizer
# reports of the installed programs still name their functions.
#   cmake -DFOLDER=<folder> -DDEBUG_DIR=<folder> -DOBJCOPY=<objcopy> -DREADELF=<readelf> -P JvStripInstalled.cmake
cmake_minimum_required(VERSION 3.25)  # the policies of the project: links are not followed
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
  # Sections and notes in one run: every folder laid runs this over each program.
  execute_process(COMMAND "${READELF}" -S -n --wide "${file}" OUTPUT_VARIABLE notes ERROR_QUIET)
  if(NOT notes MATCHES "\\.debug_")
    continue()
  endif()
  # The file keeps the time the install gave it (the build's): a later install of the same
  # build finds it up to date and leaves it, also while it runs.
  execute_process(COMMAND touch -r "${file}" "${file}.time")
  if(notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    set(debug_file "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
    # The stripped program of that build id, kept too: the next folder laid from this build
    # copies it instead of stripping again.
    set(stripped_file "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.stripped")
  else()
    message(WARNING "JvStripInstalled: ${file} has no build id; its debug information is dropped")
    set(debug_file "")
    set(stripped_file "")
  endif()
  if(stripped_file AND EXISTS "${stripped_file}" AND EXISTS "${debug_file}")
    execute_process(COMMAND cp "${stripped_file}" "${file}.new" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod --reference=${file} "${file}.new" COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME "${file}.new" "${file}" RESULT done)
    if(done STREQUAL "0")
      set(done 0)
    endif()
  else()
    # The same id is the same program: kept once. Written under names of their own, then
    # renamed, as two installs of one build may run at once.
    string(RANDOM LENGTH 12 suffix)
    if(debug_file)
      get_filename_component(debug_folder "${debug_file}" DIRECTORY)
      file(MAKE_DIRECTORY "${debug_folder}")
      execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${file}" "${debug_file}.${suffix}"
        RESULT_VARIABLE kept ERROR_VARIABLE why)
      if(NOT kept EQUAL 0)
        message(FATAL_ERROR "JvStripInstalled: ${file}: the debug information could not be kept: ${why}")
      endif()
    endif()
    execute_process(COMMAND "${OBJCOPY}" --strip-debug "${file}" RESULT_VARIABLE done ERROR_VARIABLE why)
    if(done EQUAL 0 AND debug_file)
      file(COPY_FILE "${file}" "${stripped_file}.${suffix}")
      file(RENAME "${stripped_file}.${suffix}" "${stripped_file}")
      file(RENAME "${debug_file}.${suffix}" "${debug_file}")
    endif()
  endif()
  execute_process(COMMAND touch -r "${file}.time" "${file}")
  file(REMOVE "${file}.time")
  if(NOT done EQUAL 0)
    message(FATAL_ERROR "JvStripInstalled: ${file} could not be stripped: ${why}")
  endif()
  math(EXPR stripped "${stripped} + 1")
endforeach()
message(STATUS "Stripped ${stripped} programs and libraries in ${FOLDER}; debug information in ${DEBUG_DIR}")
