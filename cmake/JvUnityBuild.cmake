# Unity builds of the project's C++ libraries, only where JV_UNITY_BUILD is on (the sanitizer
# builds of scripts/test-build.sh; release and developer builds compile unit by unit). At -O0
# under the sanitizers a library unit spends most of its time generating the inline and
# template code of the standard library, nlohmann/json and Qt that its neighbours generate
# again; a batch of units compiled as one generates it once. A unit that cannot share a
# batch carries SKIP_UNITY_BUILD_INCLUSION in its folder, with the reason beside it.
# Called once, after every folder has been added (after the libraries' precompiled headers,
# which the batches use as the units did).

set(JV_UNITY_BATCH_SIZE 8 CACHE STRING "Units per batch of a library's unity build (JV_UNITY_BUILD)")

function(jv_unity_build_libraries)
  if(NOT JV_UNITY_BUILD)
    return()
  endif()
  _jv_targets_under(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    # C++ libraries only: the C library keeps its units (-O1, its fuzz targets).
    get_target_property(sources ${target} SOURCES)
    set(cxx ${sources})
    list(FILTER cxx INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    set(c ${sources})
    list(FILTER c INCLUDE REGEX "\\.c$")
    list(LENGTH cxx units)
    if(units LESS 2 OR c)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${JV_UNITY_BATCH_SIZE})
    # Qt's resource compiler gives every resource file the same file-local names.
    set(resources ${cxx})
    list(FILTER resources INCLUDE REGEX "(^|/)qrc_[^/]*\\.cpp$")
    if(resources)
      set_property(SOURCE ${resources} TARGET_DIRECTORY ${target} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
