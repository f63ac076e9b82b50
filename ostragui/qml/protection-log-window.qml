import QtQuick 2.9
import QtQuick.Window 2.2
import "jv.js" as JV

// The separate Trace Atlas window: a top-level window made by the main window's
// showProtectionLogWindow (appWindow comes from that creating context). Until its screen lands:
// the window itself and the calls it makes to the main window.
Window {
    id: traceAtlasWindow
    objectName: "protectionLogWindow"
    title: "Corvalt Trace Atlas"
    color: JV.White
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowMaximizeButtonHint | Qt.WindowFullscreenButtonHint | Qt.WindowCloseButtonHint
    width: 980 * appWindow.pScalingRatio
    height: 680 * appWindow.pScalingRatio
    minimumWidth: 960 * appWindow.pScalingRatio
    minimumHeight: 640 * appWindow.pScalingRatio

    onClosing: appWindow.protectionLogWindowVisible = false
    onActiveChanged: {
        if (active)
            appWindow.protectionLogRequested();
    }

    // The main window's protection-log settings changed.
    function onProtectionLogConfigUpdated() {}

    Component.onCompleted: {
        appWindow.onViewActivated("protectionlogwindow", true);
        appWindow.getProtectionLogStatus(false);
    }
}
