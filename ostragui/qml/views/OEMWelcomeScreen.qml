import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// Shown once on a machine that came with the product: it swallows every click until its button
// fades it out, then stays in place, transparent, letting clicks through.
Rectangle {
    id: screen
    objectName: "OEMWelcomeScreen"
    color: JV.White
    // Faded out, nothing in it takes a click any more.
    enabled: opacity > 0.5
    Behavior on opacity { NumberAnimation { duration: 500 } }

    MouseArea {
        objectName: "oemClickCatcher"
        anchors.fill: parent
        enabled: screen.visible && screen.opacity > 0.5
        hoverEnabled: enabled
        acceptedButtons: Qt.AllButtons
    }
    Image {
        objectName: "oemBackdrop"
        anchors.fill: parent
        // Decoded only when the screen shows: most starts never show it.
        source: screen.visible ? "../images/bg4welcome.png" : ""
        sourceSize: Qt.size(width, height)
    }
    Column {
        anchors.centerIn: parent
        width: 700 * pScalingRatio
        spacing: 24 * pScalingRatio
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "../images/application_title_VPN.svg"
            width: 300 * pScalingRatio
            height: 21 * pScalingRatio
            sourceSize: Qt.size(width, height)
        }
        Text {
            width: parent.width
            height: 180 * pScalingRatio
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: qsTr("desktop_oem_welcome_screen_intro")
            color: JV.BrandV2.Primary
            wrapMode: Text.WordWrap
            font.weight: Font.Light
            fontSizeMode: Text.Fit
            minimumPixelSize: 8
            font.pixelSize: JV.headerExtraLargePixelSize * pFontScalingRatio
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("desktop_oem_welcome_screen_second_line")
            color: JV.BrandV2.Primary
            wrapMode: Text.WordWrap
            font.pixelSize: JV.headerMediumPixelSize * pFontScalingRatio
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10 * pScalingRatio
            Image {
                source: "../images/blue_checkbox_checked.svg"
                width: 20 * pScalingRatio
                height: width
                sourceSize: Qt.size(width, height)
            }
            Text {
                objectName: "oemTerms"
                text: qsTr("desktop_oem_welcome_screen_agree_to_terms").replace("%1", pTosUrl)
                textFormat: Text.RichText
                color: JV.Gray.Hue1
                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                onLinkActivated: Qt.openUrlExternally(pTosUrl)
            }
        }
        HLXButton {
            objectName: "oemLetsStart"
            anchors.horizontalCenter: parent.horizontalCenter
            isPrimary: true
            mainColor: JV.BrandV2.Secondary
            text: qsTr("desktop_oem_welcome_screen_lets_start")
            onClicked: {
                screen.opacity = 0;
                oemWelcomeScreenClosed();
            }
        }
    }
}
