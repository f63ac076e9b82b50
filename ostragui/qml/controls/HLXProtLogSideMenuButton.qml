import QtQuick 2.9
import "../jv.js" as JV

// A Trace Atlas control-panel button; its label shows only while hovered.
Item {
    id: button
    property string iconSource: ""
    property string iconText: ""
    property real iconTextWidth: 80
    signal pressed()
    signal released()
    signal canceled()

    width: iconTextWidth * pScalingRatio
    height: (8 + 40 + 24) * pScalingRatio
    opacity: mouse.containsMouse ? JV.hoverOpacity : 1.0
    Image {
        x: 4 * pScalingRatio
        y: 8 * pScalingRatio
        width: 40 * pScalingRatio
        height: 40 * pScalingRatio
        source: button.iconSource
    }
    Text {
        visible: mouse.containsMouse
        y: 50 * pScalingRatio
        width: button.width
        text: button.iconText
        color: JV.White
        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 6
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onPressed: button.pressed()
        onReleased: button.released()
        onCanceled: button.canceled()
    }
}
