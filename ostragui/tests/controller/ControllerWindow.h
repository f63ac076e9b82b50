/*
 * Gives a controller test a live QML window to act on. A test makes its controller first, then
 * calls bindWindow, which builds the window from QML text with the fixture's own engine and hands
 * it to `gui`. From then on the recorded functions append to one string in call order, which
 * calls() reads and clearCalls() empties between steps.
 */
#pragma once
// A QML window standing in for the program's, with the properties and functions the
// window-state, menu, site and network operations use; `calls` records the functions the
// controller called. Test (GUI) thread only.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <string>

#include "ostragui/tests/controller/ControllerFixture.h"

namespace ctrltest {

inline const char* const kStateWindowQml = R"QML(
import QtQuick 2.15
import QtQuick.Window 2.15
Window {
    width: 240; height: 160
    color: "#204060"
    property int pCurrentPage: 0
    property int pProtectionLogMode: 0
    property var pMenuList: null
    property var pNetworkList: null
    property real pScalingRatio: 1.0
    property real pFontScalingRatio: 1.0
    property bool pAppIsMinimized: false
    property bool pTimersAllowed: false
    property int pCurrentSiteIndex: -1
    property string calls: ""
    function refreshSideMenu() { calls += "refreshSideMenu;" }
    function setCurrentVpnProtocol(p) { calls += "protocol:" + p + ";" }
    function showTrustedNetworksManagementDialog() { calls += "networks;" }
    function vpnStatusChanged(status) { calls += "status:" + status + ";" }
    function setSupportedVpnProtocolsList(list) {}
    function setRecentSiteList(list) {}
}
)QML";

class WindowedControllerTest : public ControllerTest {
protected:
    void TearDown() override {
        // The window goes while `engine` is still alive, since a QML object must not outlive its
        // engine, and the engine dies with the fixture. If bindWindow never ran, the pointer is
        // null and the delete does nothing.
        delete window;
        window = nullptr;
        ControllerTest::TearDown();
    }
    void bindWindow(const char* qml = kStateWindowQml) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        window = qobject_cast<QQuickWindow*>(component.create());
        ASSERT_NE(nullptr, window) << component.errorString().toStdString();
        gui->setWindowObject(window);
    }
    std::string calls() const { return window->property("calls").toString().toStdString(); }
    void clearCalls() { window->setProperty("calls", QString()); }

    QQmlEngine engine;
    QQuickWindow* window = nullptr;
};

}  // namespace ctrltest
