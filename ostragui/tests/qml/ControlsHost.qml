import QtQuick 2.9
import QtQuick.Window 2.2
import "qrc:/controls"

// A window with the root properties the controls read, and one of each control under test.
Window {
    width: 1000
    height: 560
    visible: true
    property real pScalingRatio: 1.0
    property real pFontScalingRatio: 1.0
    property bool pIsWindows: true
    property bool pCorvaltStyle: true
    property bool pUseBackgroundMenuColor: false
    property color pOperatorBackgroundColor: "#003399"

    HLXButton { objectName: "shortButton"; isPrimary: true; text: "OK" }
    HLXButton { objectName: "longButton"; y: 60; text: "A rather long label that needs more room than the minimum width" }
    HLXButton { objectName: "squeezedButton"; y: 120; minWidth: 0; horizontalPadding: 0
                text: "Squeezed"; width: 30 }
    HLXSettingsButton { objectName: "shortSettings"; y: 180; text: "Go" }
    HLXSettingsButton { objectName: "longSettings"; y: 220
                        text: "A settings label far too long for the three hundred pixels it may take at most" }
    HLXOnOffToggle { objectName: "toggle"; y: 280 }
    HLXButton { objectName: "disabledButton"; y: 360; text: "Off"; enabled: false }
}
