# The layering kept at configure time: the GUI reaches the service only through the SDK.
# jv_check_gui_layering() fails the configure when a target under ostragui/ links, directly
# or through other libraries, a library defined under ostraservice/, or when a file under
# ostragui/ outside its tests/ folders includes a header from ostraservice/. Test programs
# (those linking jvtest_main) may link the service's test backend. Called once, after every
# folder has been added, so that every target it walks exists.

function(jv_check_gui_layering)
  set(gui_dir ${PROJECT_SOURCE_DIR}/ostragui)
  set(service_dir ${PROJECT_SOURCE_DIR}/ostraservice)
  if(NOT EXISTS ${gui_dir}/CMakeLists.txt)
    return()
  endif()
  set(faults)
  _jv_targets_under(${gui_dir} gui_targets)
  foreach(target ${gui_targets})
    get_target_property(direct ${target} LINK_LIBRARIES)
    if("jvtest_main" IN_LIST direct)
      continue()
    endif()
    _jv_linked_targets(${target} linked)
    foreach(lib ${linked})
      get_target_property(lib_dir ${lib} SOURCE_DIR)
      if(lib_dir MATCHES "^${service_dir}(/|$)")
        list(APPEND faults "${target} links ${lib} (${lib_dir})")
      endif()
    endforeach()
  endforeach()

  file(GLOB_RECURSE gui_sources ${gui_dir}/*.h ${gui_dir}/*.hpp ${gui_dir}/*.cpp ${gui_dir}/*.cc)
  foreach(source ${gui_sources})
    if(source MATCHES "/tests/")
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ostraservice/")
    if(includes)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      list(APPEND faults "${relative} includes a service header: ${includes}")
    endif()
  endforeach()

  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The GUI reaches the service only through the SDK, but:\n  ${text}")
  endif()
endfunction()
