# The tests that link Qt parse Qt's headers in every unit, and their generated moc units too:
# in the clang test builds they reuse one precompiled header of the tests' common headers
# plus the Qt headers they use most, instead of the tests' plain one. Built with the tests'
# flags and the Qt modules' definitions; a unit that links fewer modules only lacks some of
# those definitions, which the header does not depend on. Called once, after every folder.

set(_jv_qt_test_pch_headers
    QtCore/QCoreApplication QtCore/QDateTime QtCore/QDir QtCore/QFile QtCore/QFileInfo
    QtCore/QJsonDocument QtCore/QJsonObject QtCore/QMetaObject QtCore/QObject
    QtCore/QRegularExpression QtCore/QString QtCore/QStringList QtCore/QThread QtCore/QTimer
    QtCore/QUrl QtCore/QVariant QtCore/QVariantMap QtGui/QColor QtGui/QGuiApplication
    QtGui/QImage QtGui/QOpenGLContext QtGui/QOpenGLFunctions QtGui/QPainter QtGui/QScreen
    QtGui/QWindow QtQml/QQmlComponent QtQml/QQmlEngine QtQuick/QQuickItem
    QtQuick/QQuickWindow QtTest/QSignalSpy QtTest/QTest QtWidgets/QApplication)

function(jv_precompile_qt_test_headers)
  if(NOT JV_BUILD_TESTS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Qml Quick Test)
  add_executable(jv_qt_test_pch ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/jv_test_pch.cpp
    ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/jv_test_pch.c)
  target_link_libraries(jv_qt_test_pch PRIVATE GTest::gtest GTest::gmock
    Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::Test)
  target_compile_definitions(jv_qt_test_pch PRIVATE ${JV_TEST_COMPILE_DEFINITIONS})
  target_compile_options(jv_qt_test_pch PRIVATE ${JV_TEST_COMPILE_OPTIONS})
  set(headers ${JV_TEST_PCH_HEADERS})
  foreach(header ${_jv_qt_test_pch_headers})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
  endforeach()
  target_precompile_headers(jv_qt_test_pch PRIVATE ${headers})

  _jv_project_targets(TESTS targets)
  foreach(target ${targets})
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT reused STREQUAL "jv_test_pch")
      continue()
    endif()
    _jv_linked_targets(${target} linked)
    if("Qt5::Core" IN_LIST linked)
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM jv_qt_test_pch)
      add_dependencies(${target} jv_qt_test_pch)
    endif()
  endforeach()
endfunction()
