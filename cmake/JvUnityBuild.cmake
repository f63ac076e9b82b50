# Unity builds of the project's C++ libraries and test programs, only where JV_UNITY_BUILD is
# on (the sanitizer builds of scripts/test-build.sh; release and developer builds compile unit
# by unit). At -O0 under the sanitizers a unit spends most of its time generating the inline
# and template code of the standard library, GoogleTest, nlohmann/json and Qt that its
# neighbours generate again; a batch of units compiled as one generates it once. A unit that
# cannot share a batch carries SKIP_UNITY_BUILD_INCLUSION in its folder, a target that cannot
# be batched at all sets UNITY_BUILD OFF there; either with the reason beside it.
# Called once, after every folder has been added (after the precompiled headers, which the
# batches use as the units did: the libraries' own, the test programs' shared ones).

set(JV_UNITY_BATCH_SIZE 8 CACHE STRING "Units per batch of a unity build (JV_UNITY_BUILD)")

# Batches for `target` unless its folder set UNITY_BUILD itself (OFF: opted out).
function(_jv_unity_build target)
  get_target_property(chosen ${target} UNITY_BUILD)
  if(NOT chosen STREQUAL "chosen-NOTFOUND")
    return()
  endif()
  _jv_sources_of(${target} CXX cxx)
  list(LENGTH cxx units)
  if(units LESS 2)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON
    UNITY_BUILD_BATCH_SIZE ${JV_UNITY_BATCH_SIZE})
  # Qt's resource compiler gives every resource file the same file-local names.
  set(resources ${cxx})
  list(FILTER resources INCLUDE REGEX "(^|/)qrc_[^/]*\\.cpp$")
  # C units keep their own compile (a test program's C helpers: a few, small).
  _jv_sources_of(${target} C c)
  if(resources OR c)
    set_property(SOURCE ${resources} ${c} TARGET_DIRECTORY ${target}
      PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

function(jv_unity_build)
  if(NOT JV_UNITY_BUILD)
    return()
  endif()
  _jv_project_targets(LIBRARIES libraries)
  foreach(target ${libraries})
    # C++ libraries only: the C library keeps its units (-O1, its fuzz targets).
    _jv_sources_of(${target} C c)
    if(NOT c)
      _jv_unity_build(${target})
    endif()
  endforeach()
  _jv_project_targets(TESTS tests)
  foreach(target ${tests})
    _jv_unity_build(${target})
  endforeach()
endfunction()
