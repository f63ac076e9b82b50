import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// Stand-in for the generic dialog until its screen lands: its settings and one button.
Item {
    id: dialog
    objectName: "modalDialog"
    property real dialogWidth: 500 * pScalingRatio
    property real dialogHeight: 260 * pScalingRatio
    property bool minimalButtonWidth: false
    property bool discreetTitle: false
    property bool leftAlignedText: false
    property string title: ""
    property string text: ""
    property string buttonText: qsTr("ok")
    signal closed()

    Rectangle { anchors.fill: parent; color: JV.BlackTransparent }
    Rectangle {
        anchors.centerIn: parent
        width: dialog.dialogWidth
        height: dialog.dialogHeight
        color: JV.White
        Text {
            objectName: "dialogTitle"
            x: 20 * pScalingRatio
            y: 20 * pScalingRatio
            text: dialog.title
            color: JV.Gray.Hue0
            font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
        }
        Text {
            objectName: "dialogText"
            x: 20 * pScalingRatio
            y: 60 * pScalingRatio
            width: parent.width - 40 * pScalingRatio
            horizontalAlignment: dialog.leftAlignedText ? Text.AlignLeft : Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: dialog.text
            color: JV.Gray.Hue1
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        HLXButton {
            objectName: "dialogButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20 * pScalingRatio
            isPrimary: true
            minWidth: dialog.minimalButtonWidth ? 0 : 260
            text: dialog.buttonText
            onClicked: {
                dialog.closed();
                dialog.destroy(1);
            }
        }
    }
}
