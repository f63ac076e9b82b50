import QtQuick 2.9
import QtQuick.Controls 2.2
import "../controls"
import "../jv.js" as JV

// Chooses the VPN protocol. A row click goes to the controller; the mark moves when it sets
// the current protocol. Taller with more than two protocols.
Item {
    id: dialog
    objectName: "protocolSelectionDialog"

    function close() {
        visible = false;
        destroy(1);
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }
    Rectangle {
        anchors.fill: parent
        color: JV.Black
        opacity: 0.75
    }

    Rectangle {
        id: box
        objectName: "protocolSelectionBox"
        anchors.centerIn: parent
        width: 500 * pScalingRatio
        height: (pSupportedProtocolsAmount > 2 ? 520 : 480) * pScalingRatio
        color: JV.White
        radius: title.font.pixelSize / 4

        Image {
            objectName: "protocolSelectionClose"
            source: "../images/popup_close.svg"
            width: 26 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8 * pScalingRatio
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }
        Text {
            id: title
            objectName: "protocolSelectionTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30 * pScalingRatio
            text: qsTr("desktop_protocol_selection_dialog_title")
            color: JV.Black
            font.pixelSize: JV.headerMediumPixelSize * pFontScalingRatio
        }
        Text {
            id: description
            objectName: "protocolSelectionText"
            x: 30 * pScalingRatio
            anchors.top: title.bottom
            anchors.topMargin: 12 * pScalingRatio
            width: parent.width - 60 * pScalingRatio
            text: pHasIpsecProtocol ? qsTr("desktop_protocol_selection_dialog_text")
                                    : qsTr("desktop_protocol_selection_openvpn_only_dialog_text")
            color: JV.Gray.Hue1
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
        }
        ListView {
            id: list
            objectName: "protocolSelectionList"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: description.bottom
            anchors.topMargin: 16 * pScalingRatio
            anchors.bottom: buttons.top
            anchors.bottomMargin: 16 * pScalingRatio
            width: 440 * pScalingRatio
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: pSupportedProtocolsList ? pSupportedProtocolsList : 0
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            delegate: Item {
                objectName: "protocol_" + model.protocolId
                width: list.width
                height: (model.protocolRemarks !== "" ? 120 : 60) * pScalingRatio
                Rectangle {
                    objectName: "protocolMark_" + model.protocolId
                    width: 20 * pScalingRatio
                    height: width
                    radius: width / 2
                    y: 4 * pScalingRatio
                    color: index === pCurrentProtocolIndex ? JV.BrandV2.SuccessHue2 : JV.White
                    border.width: index === pCurrentProtocolIndex ? 0 : 1
                    border.color: JV.Gray.Hue3
                    Image {
                        anchors.fill: parent
                        visible: index === pCurrentProtocolIndex
                        source: "../images/setting_on.png"
                        sourceSize: Qt.size(width, height)
                    }
                }
                Column {
                    x: 32 * pScalingRatio
                    width: parent.width - x
                    Text {
                        width: parent.width
                        text: model.protocolName
                        color: JV.Black
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
                    }
                    Text {
                        visible: text !== ""
                        width: parent.width
                        text: model.protocolDetails
                        color: JV.Gray.Hue2
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                    }
                    Text {
                        visible: text !== ""
                        width: parent.width
                        text: model.protocolRemarks
                        color: JV.Gray.Hue2
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: handleProtocolChange(index, model.protocolId)
                }
            }
        }
        HLXButton {
            id: buttons
            objectName: "protocolSelectionCloseButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24 * pScalingRatio
            borderColor: JV.BrandV2.Secondary
            textColor: JV.BrandV2.Secondary
            minWidth: 0
            text: qsTr("close")
            onClicked: dialog.close()
        }
    }
}
