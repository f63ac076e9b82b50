# Precompiled headers for the project's C++ libraries in the clang builds (the test builds).
# The standard library, nlohmann/json and, for libraries that link Qt, Qt's own headers make
# up most of what a library unit parses: once per library instead of once per unit cuts the
# library compile time by about a fifth at -O1 under the sanitizers. Every library gets its
# own header compiled with exactly its own flags and definitions, so nothing about a unit's
# meaning changes; only what it parses first. The release build (gcc) is left as it is.
# Called once, after every folder has been added.

set(_jv_library_pch_std
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring> <deque>
    <fstream> <functional> <iostream> <list> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <thread> <unordered_map> <utility> <vector>)
set(_jv_library_pch_qt_core <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QList>
    <QtCore/QMap> <QtCore/QByteArray> <QtCore/QTimer> <QtCore/QPointer>)
set(_jv_library_pch_qt_quick <QtQml/QQmlEngine> <QtQuick/QQuickItem>)

function(jv_precompile_library_headers)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  _jv_project_targets(LIBRARIES targets)
  foreach(target ${targets})
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    # Libraries of one or two C++ units gain less than their header costs.
    _jv_sources_of(${target} CXX sources)
    list(LENGTH sources units)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      math(EXPR units "${units} + 1")
    endif()
    if(units LESS 3)
      continue()
    endif()
    set(headers ${_jv_library_pch_std})
    _jv_linked_targets(${target} linked)
    if("nlohmann_json::nlohmann_json" IN_LIST linked)
      list(APPEND headers <nlohmann/json.hpp>)
    endif()
    if("Qt5::Core" IN_LIST linked)
      list(APPEND headers ${_jv_library_pch_qt_core})
    endif()
    if("Qt5::Quick" IN_LIST linked)
      list(APPEND headers ${_jv_library_pch_qt_quick})
    endif()
    list(TRANSFORM headers REPLACE "^<(.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
