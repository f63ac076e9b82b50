import QtQuick 2.9
import "../jv.js" as JV

// The small button of the settings and bypass pages: minWidth..maxWidth wide, one line of
// text that shrinks instead of growing past maxWidth.
Item {
    id: button
    property string text: ""
    property color mainColor: JV.White
    property color borderColor: JV.White
    property color textColor: JV.BrandV2.Secondary
    property real horizontalPadding: 12
    property real verticalPadding: 8
    property real minWidth: 60
    property real maxWidth: 300
    property real minimumTextSize: JV.buttonExtraSmallTextPixelSize

    signal clicked()
    signal hoveringStart()
    signal hoveringEnd()
    signal longPressOccurred()

    width: Math.max(minWidth * pScalingRatio,
                    Math.min(maxWidth * pScalingRatio, measure.implicitWidth + 2 * horizontalPadding * pScalingRatio))
    height: label.implicitHeight + 2 * verticalPadding * pScalingRatio
    opacity: !enabled ? JV.disabledOpacity : (mouse.containsMouse ? JV.hoverOpacity : 1.0)
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    Text {
        id: measure
        visible: false
        text: button.text
        font.pixelSize: JV.buttonExtraSmallTextPixelSize * pFontScalingRatio
    }
    Rectangle {
        anchors.fill: parent
        radius: JV.buttonExtraSmallTextPixelSize * pFontScalingRatio / 4
        color: button.mainColor
        border.color: button.borderColor
    }
    Text {
        id: label
        objectName: "buttonText"
        anchors.centerIn: parent
        width: button.width - 2 * button.horizontalPadding * pScalingRatio
        horizontalAlignment: Text.AlignHCenter
        text: button.text
        color: button.textColor
        maximumLineCount: 1
        clip: true
        font.pixelSize: JV.buttonExtraSmallTextPixelSize * pFontScalingRatio
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: button.minimumTextSize
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
        onEntered: button.hoveringStart()
        onExited: button.hoveringEnd()
        onPressAndHold: button.longPressOccurred()
    }
}
