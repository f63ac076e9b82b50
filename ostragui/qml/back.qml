import QtQuick 2.9
import QtGraphicalEffects 1.0
import "jv.js" as JV

// The back panel: one button to the page it came from.
Rectangle {
    id: back
    objectName: "backWindow"
    signal send(int index)
    width: JV.sideViewWidth * pScalingRatio
    height: JV.windowHeight * pScalingRatio
    color: pBackgroundMenuColor

    LinearGradient {
        anchors.fill: parent
        start: Qt.point(0, 0)
        end: Qt.point(width, 0)
        gradient: Gradient {
            GradientStop { position: 0.85; color: JV.Transparent }
            GradientStop { position: 0.9; color: "#05000000" }
            GradientStop { position: 0.95; color: "#10000000" }
            GradientStop { position: 1.0; color: "#30000000" }
        }
    }
    Rectangle {
        objectName: "backButton"
        width: parent.width
        height: 100 * pScalingRatio
        color: backMouse.containsMouse ? "#27000000" : JV.Transparent
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16 * pScalingRatio
            source: "images/nav_back.svg"
            width: 36 * pScalingRatio
            height: 36 * pScalingRatio
            sourceSize: Qt.size(width, height)
        }
        Text {
            objectName: "backText"
            y: 60 * pScalingRatio
            width: parent.width - 8 * pScalingRatio
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: pBackPageText
            color: JV.White
            wrapMode: Text.WordWrap
            font.pixelSize: 12 * pFontScalingRatio
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
        }
        MouseArea {
            id: backMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: back.send(pBackPage)
        }
    }
}
