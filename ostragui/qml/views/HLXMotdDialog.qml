import QtQuick 2.9
import QtQuick.Controls 2.2
import "../controls"
import "../jv.js" as JV

// A message pushed by the backend. However it ends (link, "ok" or the cross) it raises
// onMotdDialogClose exactly once; a dialog replaced by a newer one raises nothing.
Item {
    id: dialog
    objectName: "motdDialog"
    property string messageUniqueId: ""
    property string title: ""
    property string message: ""
    property string url: ""
    property string urlText: ""
    property bool isUpgradeRequired: false
    property alias titleText: titleLabel.text
    property alias dialogText: body.text
    readonly property bool hasLink: url !== "" && urlText !== ""
    property string option1ButtonText: hasLink ? urlText : qsTr("ok")
    property string option2ButtonText: ""
    property bool finished: false

    signal closeClicked()
    signal option1ButtonClicked()
    signal option2ButtonClicked()

    titleText: title
    dialogText: message

    function show() { visible = true; }

    // A replaced dialog ends silently.
    function replace() {
        finished = true;
        visible = false;
        destroy(1);
    }

    function openLink() {
        JV.openWebLink(url, "message of the day");
    }

    function finish(raise) {
        if (finished)
            return;
        finished = true;
        raise();
        onMotdDialogClose(messageUniqueId, isUpgradeRequired);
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
        opacity: 0.5
    }

    Rectangle {
        id: box
        objectName: "motdBox"
        anchors.centerIn: parent
        width: 460 * pScalingRatio
        height: (dialog.message.length > 360 || dialog.message.split("\n").length - 1 > 2 ? 380 : 280) * pScalingRatio
        color: JV.White
        radius: titleLabel.font.pixelSize / 4

        Text {
            id: titleLabel
            objectName: "motdTitle"
            x: 30 * pScalingRatio
            y: 24 * pScalingRatio
            width: box.width - 90 * pScalingRatio
            color: JV.BrandV2Gray.Hue0
            font.weight: Font.DemiBold
            font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Image {
            objectName: "motdClose"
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
                onClicked: dialog.finish(dialog.closeClicked)
            }
        }
        Flickable {
            id: area
            objectName: "motdTextArea"
            x: 30 * pScalingRatio
            anchors.top: titleLabel.bottom
            anchors.topMargin: 16 * pScalingRatio
            anchors.bottom: button.top
            anchors.bottomMargin: 16 * pScalingRatio
            width: box.width - 60 * pScalingRatio
            contentHeight: body.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            property bool overflows: false
            function checkOverflow() { overflows = body.height > height + 1; }
            onHeightChanged: checkOverflow()
            Text {
                id: body
                objectName: "motdText"
                width: area.width - 18 * pScalingRatio
                wrapMode: Text.WordWrap
                color: JV.Gray.Hue1
                font.weight: Font.Light
                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                onHeightChanged: area.checkOverflow()
            }
            ScrollBar.vertical: ScrollBar {
                id: scrollBar
                objectName: "motdScrollBar"
                visible: area.overflows
                policy: area.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                width: 10 * pScalingRatio
                contentItem: Rectangle {
                    implicitWidth: 10 * pScalingRatio
                    radius: 4
                    color: JV.Gray.Hue2
                    opacity: scrollBar.pressed ? 1 : (scrollBar.hovered ? JV.hoverOpacity : 0.5)
                }
            }
        }
        HLXButton {
            id: button
            objectName: "motdOption1Button"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24 * pScalingRatio
            isPrimary: true
            mainColor: JV.BrandV2.Secondary
            minWidth: 0
            text: dialog.option1ButtonText
            onClicked: {
                if (dialog.hasLink)
                    dialog.openLink();
                dialog.finish(dialog.option1ButtonClicked);
            }
        }
    }
}
