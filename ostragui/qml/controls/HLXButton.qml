import QtQuick 2.9
import QtQuick.Window 2.2
import "../jv.js" as JV

// The standard button: at least minWidth wide; a text wider than its space shrinks down to 8.
Item {
    id: button
    property string text: ""
    property bool isPrimary: false
    property bool isWhiteBackground: false
    property color mainColor: JV.Magenta.Hue2
    property color borderColor: isPrimary ? JV.Magenta.Hue2 : (isWhiteBackground ? JV.Gray.Hue3 : JV.White)
    property color textColor: isPrimary ? JV.White : (isWhiteBackground ? JV.Gray.Hue3 : JV.White)
    property string icon: ""
    property bool boldFont: true
    property real buttonFontSize: JV.buttonMediumTextPixelSize
    property real minWidth: 260
    property real minHeight: 0
    property real horizontalPadding: 1.75 * buttonFontSize
    property real verticalPadding: 0.75 * buttonFontSize

    signal clicked()
    signal hoveringStart()
    signal hoveringEnd()
    signal longPressOccurred()

    readonly property real iconWidth: icon !== "" ? (24 + 16) * pScalingRatio : 0
    width: Math.max(minWidth * pScalingRatio, label.implicitWidth + 2 * horizontalPadding * pScalingRatio + iconWidth)
    height: Math.max(minHeight > 0 ? minHeight * pScalingRatio : 0, label.implicitHeight + 2 * verticalPadding * pScalingRatio)
    opacity: !enabled ? JV.disabledOpacity : (mouse.containsMouse ? JV.hoverOpacity : 1.0)
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    Rectangle {
        objectName: "buttonFrame"
        anchors.fill: parent
        radius: button.buttonFontSize * pFontScalingRatio / 4
        color: button.isPrimary ? button.mainColor : JV.Transparent
        border.width: button.isPrimary ? 0 : 2
        border.color: button.borderColor
    }

    Row {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -2
        spacing: button.icon !== "" ? 16 * pScalingRatio : 0
        Rectangle {
            visible: button.icon !== ""
            width: button.icon !== "" ? 24 * pScalingRatio : 0
            height: width
            radius: width / 2
            color: JV.Transparent
            border.width: 1
            border.color: JV.White
            // Loaded at its drawn size in device pixels: a far larger picture drawn small
            // shimmers, a smaller one blurs.
            Image {
                objectName: "buttonIcon"
                anchors.fill: parent
                anchors.margins: 4
                source: button.icon
                fillMode: Image.PreserveAspectFit
                sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
            }
        }
        Text {
            id: label
            objectName: "buttonText"
            text: button.text
            textFormat: Text.RichText
            color: button.textColor
            font.bold: button.boldFont
            font.pixelSize: button.buttonFontSize * pFontScalingRatio
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            width: Math.min(implicitWidth, button.width - 2 * button.horizontalPadding * pScalingRatio - button.iconWidth)
        }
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
