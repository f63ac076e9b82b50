import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// The generic in-window dialog: the caller sets its texts and look, connects to its signals
// and calls show(). Any button or the close cross raises its signal and destroys the dialog.
Item {
    id: dialog
    objectName: "modalDialog"
    property string titleText: ""
    property string dialogText: ""
    property string buttonText: ""
    property string option1ButtonText: ""
    property string option2ButtonText: ""
    property string linkText: ""
    property string linkURL: ""
    property string imageURL: ""
    property bool reserveMoreSpaceForButtons: false
    property bool useIncreasedDialogTextSize: false
    property bool useDiscreetTitleText: false
    property bool leftAligned: false
    property bool useMinimalButtonWidth: false
    readonly property real titleBarHeight: title.height + 41 * pScalingRatio
    property real dialogWidth: 460 * pScalingRatio
    // As tall as its texts, picture and buttons need, and never taller than the window: a
    // text longer than that shrinks to fit.
    readonly property real fittedHeight: titleBarHeight
        + Math.max(picture.visible ? picture.height : 0, Math.ceil(bodyAtFullSize.contentHeight))
        + (link.visible ? link.height + 10 * pScalingRatio : 0) + buttonsGap
        + buttons.height + buttons.anchors.bottomMargin
    readonly property real buttonsGap: (reserveMoreSpaceForButtons ? 40 : 16) * pScalingRatio
    property real dialogHeight: Math.min(fittedHeight, Math.max(height - 40 * pScalingRatio, 0))
    // Set once a button or the cross ended the dialog: nothing more is raised.
    property bool finished: false

    signal buttonClicked()
    signal option1ButtonClicked()
    signal option2ButtonClicked()
    signal closeClicked()

    visible: false
    opacity: visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 400 } }

    function show() { visible = true; }

    function finish(raise) {
        if (finished)
            return;
        finished = true;
        raise();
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
        objectName: "modalDialogBox"
        anchors.centerIn: parent
        width: dialog.dialogWidth
        height: dialog.dialogHeight
        color: JV.White
        radius: title.font.pixelSize / 4

        Text {
            id: title
            objectName: "dialogTitle"
            x: 30 * pScalingRatio
            y: 24 * pScalingRatio
            width: box.width - 90 * pScalingRatio
            horizontalAlignment: dialog.leftAligned ? Text.AlignLeft : Text.AlignHCenter
            text: dialog.titleText
            color: JV.Black
            wrapMode: Text.WordWrap
            font.pixelSize: (dialog.useDiscreetTitleText ? JV.headerExtraSmallPixelSize : JV.headerSmallPixelSize) * pFontScalingRatio
            font.weight: dialog.useDiscreetTitleText ? Font.Light : Font.DemiBold
        }
        Image {
            objectName: "dialogClose"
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

        Image {
            id: picture
            objectName: "dialogImage"
            visible: dialog.imageURL !== ""
            source: dialog.imageURL
            x: 30 * pScalingRatio
            y: dialog.titleBarHeight
            width: visible ? 98 * pScalingRatio : 0
            height: 98 * pScalingRatio
            sourceSize: Qt.size(width, height)
        }
        Text {
            id: body
            objectName: "dialogText"
            x: picture.x + picture.width + (picture.visible ? 20 * pScalingRatio : 0)
            y: dialog.titleBarHeight
            width: box.width - x - 30 * pScalingRatio
            height: buttons.y - y - (link.visible ? link.height + 10 * pScalingRatio : 0) - dialog.buttonsGap
            horizontalAlignment: dialog.leftAligned ? Text.AlignLeft : Text.AlignHCenter
            text: dialog.dialogText
            textFormat: Text.StyledText
            wrapMode: Text.WordWrap
            color: dialog.useIncreasedDialogTextSize ? JV.Black : JV.Gray.Hue1
            font.pixelSize: (dialog.useIncreasedDialogTextSize ? JV.labelLargePixelSize : JV.labelSmallPixelSize) * pFontScalingRatio
            font.weight: dialog.useIncreasedDialogTextSize ? Font.Normal : Font.Light
            fontSizeMode: Text.Fit
            minimumPixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
        }
        // The body's text at its full size, unseen: how tall the box must be for it.
        Text {
            id: bodyAtFullSize
            objectName: "dialogTextAtFullSize"
            visible: false
            width: body.width
            text: body.text
            textFormat: body.textFormat
            wrapMode: body.wrapMode
            font.pixelSize: (dialog.useIncreasedDialogTextSize ? JV.labelLargePixelSize : JV.labelSmallPixelSize) * pFontScalingRatio
            font.weight: body.font.weight
        }
        Text {
            id: link
            objectName: "dialogLink"
            visible: dialog.linkText !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: buttons.top
            anchors.bottomMargin: 16 * pScalingRatio
            text: dialog.linkText
            color: JV.BrandV2.Secondary
            font.underline: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: Qt.openUrlExternally(dialog.linkURL)
            }
        }

        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24 * pScalingRatio
            spacing: 16 * pScalingRatio
            HLXButton {
                objectName: "dialogButton"
                visible: dialog.buttonText !== ""
                isPrimary: true
                mainColor: JV.BrandV2.Secondary
                minWidth: dialog.useMinimalButtonWidth ? box.width / 3 / pScalingRatio : 260
                text: dialog.buttonText
                onClicked: dialog.finish(dialog.buttonClicked)
            }
            HLXButton {
                objectName: "dialogOption1Button"
                visible: dialog.option1ButtonText !== ""
                isPrimary: true
                mainColor: JV.BrandV2.Secondary
                minWidth: 0
                text: dialog.option1ButtonText
                onClicked: dialog.finish(dialog.option1ButtonClicked)
            }
            HLXButton {
                objectName: "dialogOption2Button"
                visible: dialog.option2ButtonText !== ""
                borderColor: JV.BrandV2.Secondary
                textColor: JV.BrandV2.Secondary
                minWidth: 0
                text: dialog.option2ButtonText
                onClicked: dialog.finish(dialog.option2ButtonClicked)
            }
        }
    }
}
