import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// Asks before the Trace Atlas records are cleared; either button closes it.
Item {
    id: dialog
    objectName: "protectionLogClearDialog"
    signal confirmed()
    signal closed()

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
    Rectangle {
        anchors.fill: parent
        color: JV.Black
        opacity: 0.5
    }
    Rectangle {
        anchors.centerIn: parent
        width: 292 * pScalingRatio
        height: 300 * pScalingRatio
        radius: 4
        color: JV.White
        Column {
            x: 20 * pScalingRatio
            y: 24 * pScalingRatio
            width: parent.width - 40 * pScalingRatio
            spacing: 16 * pScalingRatio
            Text {
                width: parent.width
                text: qsTr("tracking_protection_log_clear_dialog_title")
                font.bold: true
                color: JV.Black
                wrapMode: Text.WordWrap
                font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
            }
            Text {
                width: parent.width
                text: qsTr("tracking_protection_log_clear_dialog_message")
                color: JV.Gray.Hue1
                wrapMode: Text.WordWrap
                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
            }
            HLXButton {
                objectName: "protectionLogClearYes"
                width: parent.width
                isPrimary: true
                mainColor: JV.BrandV2.Secondary
                minWidth: 0
                text: qsTr("tracking_protection_log_clear_dialog_button_yes")
                onClicked: {
                    dialog.confirmed();
                    dialog.closed();
                }
            }
            HLXButton {
                objectName: "protectionLogClearNo"
                width: parent.width
                borderColor: JV.BrandV2.Secondary
                textColor: JV.BrandV2.Secondary
                minWidth: 0
                text: qsTr("tracking_protection_log_clear_dialog_button_no")
                onClicked: dialog.closed()
            }
        }
    }
}
