import QtQuick 2.9
import QtQuick.Controls 2.2
import "../controls"
import "../jv.js" as JV

// Marks networks as trusted. Each click goes to the controller, which updates the model; the
// ticks follow the rows. "Save" completes the session, cancel and the cross only close.
Item {
    id: dialog
    objectName: "trustedNetworksDialog"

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
        objectName: "trustedNetworksBox"
        anchors.centerIn: parent
        width: 500 * pScalingRatio
        height: 480 * pScalingRatio
        color: JV.White
        radius: title.font.pixelSize / 4

        Image {
            objectName: "trustedNetworksClose"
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
            objectName: "trustedNetworksTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 30 * pScalingRatio
            text: qsTr("desktop_trusted_networks_dialog_title")
            color: JV.Black
            font.pixelSize: JV.headerMediumPixelSize * pFontScalingRatio
        }
        Text {
            id: description
            x: 30 * pScalingRatio
            anchors.top: title.bottom
            anchors.topMargin: 12 * pScalingRatio
            width: parent.width - 60 * pScalingRatio
            text: qsTr("desktop_trusted_networks_dialog_text")
            color: JV.Gray.Hue1
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
        }
        ListView {
            id: list
            objectName: "trustedNetworksList"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: description.bottom
            anchors.topMargin: 16 * pScalingRatio
            anchors.bottom: buttons.top
            anchors.bottomMargin: 16 * pScalingRatio
            width: 440 * pScalingRatio
            clip: true
            snapMode: ListView.SnapToItem
            boundsBehavior: Flickable.StopAtBounds
            model: pNetworkList ? pNetworkList : 0
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            delegate: Item {
                objectName: "trustedNetwork_" + model.uniqueId
                width: list.width
                height: 40 * pScalingRatio
                Rectangle {
                    objectName: "trustedNetworkBox_" + model.uniqueId
                    width: 20 * pScalingRatio
                    height: width
                    radius: 4 * pScalingRatio
                    anchors.verticalCenter: parent.verticalCenter
                    color: model.isTrusted ? JV.BrandV2.SuccessHue2 : JV.White
                    border.width: model.isTrusted ? 0 : 1
                    border.color: JV.Gray.Hue3
                    Image {
                        anchors.fill: parent
                        visible: model.isTrusted
                        source: "../images/setting_on.png"
                        sourceSize: Qt.size(width, height)
                    }
                }
                Column {
                    x: 32 * pScalingRatio
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: Math.min(implicitWidth, 340 * pScalingRatio)
                        text: model.networkName
                        color: JV.Black
                        maximumLineCount: 1
                        wrapMode: Text.WrapAnywhere
                        elide: Text.ElideRight
                        font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
                    }
                    Text {
                        visible: text !== ""
                        text: model.networkExtraInfo ? model.networkExtraInfo : ""
                        color: JV.Gray.Hue2
                        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                    }
                }
                Image {
                    visible: !model.isWiredConnection
                    source: "../images/icon_wifi.svg"
                    width: 26 * pScalingRatio
                    height: width
                    sourceSize: Qt.size(width, height)
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: toggleIsTrustedNetwork(index, model.uniqueId, model.isTrusted)
                }
            }
        }
        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24 * pScalingRatio
            spacing: 16 * pScalingRatio
            HLXButton {
                objectName: "trustedNetworksSave"
                isPrimary: true
                mainColor: JV.BrandV2.Secondary
                minWidth: 0
                text: qsTr("desktop_trusted_networks_save_button")
                onClicked: {
                    trustedNetworksManagementCompleted();
                    dialog.close();
                }
            }
            HLXButton {
                objectName: "trustedNetworksCancel"
                borderColor: JV.BrandV2.Secondary
                textColor: JV.BrandV2.Secondary
                minWidth: 0
                text: qsTr("cancel")
                onClicked: dialog.close()
            }
        }
    }
}
