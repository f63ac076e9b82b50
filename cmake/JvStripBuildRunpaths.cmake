# Install-time half of cmake/JvBuildRunpath.cmake, included by its last install step.
#
# jv_strip_build_runpaths(<build folder> <file>...): removes from the RUNPATH (or RPATH) of
# each ELF file given every element naming the build folder or a folder inside it, and every
# empty element (the loader's current folder). Links, folders, missing and non-ELF files are
# passed over; a file whose runtime path is left empty loses the entry.

function(jv_strip_build_runpaths build)
  foreach(file IN LISTS ARGN)
    if(IS_SYMLINK "${file}" OR IS_DIRECTORY "${file}" OR NOT EXISTS "${file}")
      continue()
    endif()
    # READ_ELF leaves a variable as it was when the file lacks the entry or is no ELF file:
    # without the unset, one data file would make every later file pass as not ELF.
    unset(runpath)
    unset(rpath)
    unset(not_elf)
    file(READ_ELF "${file}" RUNPATH runpath RPATH rpath CAPTURE_ERROR not_elf)
    if(not_elf)
      continue()
    endif()
    if(NOT DEFINED runpath)
      if(NOT DEFINED rpath)
        continue()
      endif()
      set(runpath "${rpath}")
    endif()
    # READ_ELF gives the elements as a list already; a ':' left over splits all the same.
    string(REPLACE ":" ";" elements "${runpath}")
    string(REPLACE ";" ":" old "${elements}")
    set(kept)
    foreach(element IN LISTS elements)
      string(FIND "${element}/" "${build}/" at)
      if(NOT element STREQUAL "" AND NOT at EQUAL 0)
        string(APPEND kept ":${element}")
      endif()
    endforeach()
    string(REGEX REPLACE "^:" "" new "${kept}")
    if(new STREQUAL old)
      continue()
    elseif(new STREQUAL "")
      file(RPATH_REMOVE FILE "${file}")
    else()
      file(RPATH_SET FILE "${file}" NEW_RPATH "${new}")
    endif()
  endforeach()
endfunction()
