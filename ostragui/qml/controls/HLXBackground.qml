import QtQuick 2.9
import "../jv.js" as JV

// Window and dialog background: blue (or the operator's colour) or white, with the side
// strip and the page frame.
Rectangle {
    id: background
    property bool blueStyle: true
    property bool forceWhiteStyle: false
    property real sideAreaWidth: 0
    property bool mainAreaBorderVisible: false
    property bool fillBgByStretching: true
    property real shapeFilterOpacity: 0.4

    color: (forceWhiteStyle || !blueStyle) ? JV.White : (pCorvaltStyle ? JV.BrandV2.Primary : pOperatorBackgroundColor)

    Rectangle {
        objectName: "sideStrip"
        visible: background.sideAreaWidth > 0 && !pUseBackgroundMenuColor
        width: background.sideAreaWidth
        height: parent.height
        color: JV.BrandV2.Primary
    }
    Rectangle {
        objectName: "pageFrame"
        visible: background.mainAreaBorderVisible
        x: background.sideAreaWidth
        width: parent.width - background.sideAreaWidth
        height: parent.height
        color: JV.Transparent
        border.width: 1
        border.color: JV.Gray.Hue1
    }
}
