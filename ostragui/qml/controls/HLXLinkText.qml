import QtQuick 2.9
import "../jv.js" as JV

// An underlined text link.
Text {
    id: link
    property bool isWhiteBackground: false
    readonly property bool isHover: mouse.containsMouse
    signal clicked()

    color: isWhiteBackground ? JV.BrandV2.Secondary : JV.White
    font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
    font.underline: true
    opacity: isHover ? JV.hoverOpacity : 1.0
    Behavior on opacity { NumberAnimation { duration: 250 } }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
