import QtQuick 2.9
import "controls"
import "jv.js" as JV

// Browsing protection: its state sentence, the switch and the blocked-sites counter.
Item {
    id: page
    objectName: "BrowsingProtectionWindow"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    Loader { anchors.fill: parent; source: "bg_overlay.qml" }

    Text {
        id: title
        objectName: "pageTitle"
        x: 80 * pScalingRatio
        y: 42 * pScalingRatio - height
        text: qsTr("browsing_protection").toUpperCase()
        color: JV.White
        font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
    }
    Rectangle {
        x: title.x
        y: JV.pageTitleTopMargin * pScalingRatio
        width: 300 * pScalingRatio
        height: 1
        color: JV.White
    }
    Text {
        id: sentence
        objectName: "browsingStatusText"
        x: title.x
        y: 110 * pScalingRatio
        width: 520 * pScalingRatio
        textFormat: Text.RichText
        wrapMode: Text.WordWrap
        font.weight: Font.DemiBold
        color: JV.White
        font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
        // The protection works only through the tunnel.
        text: !pBrowsingProtectionEnabled ? qsTr("browsing_protection_off_desc")
                                          : (pVpnOn ? qsTr("browsing_protection_on_desc") : qsTr("desktop_feature_on_inactive_desc"))
    }
    HLXOnOffToggle {
        objectName: "browsingToggle"
        x: title.x
        anchors.top: sentence.bottom
        anchors.topMargin: 30 * pScalingRatio
        isOn: pBrowsingProtectionEnabled
        onClicked: page.buttonClicked("browsing")
    }
    Row {
        x: title.x
        y: 300 * pScalingRatio
        // The label ends in a colon: the number stands a space apart.
        spacing: 4 * pScalingRatio
        Text {
            text: qsTr("desktop_browsing_protection_harmful_sites_blocked_counter")
            color: JV.White
            font.weight: Font.Light
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
        }
        Text {
            objectName: "browsingCounter"
            text: pHarmfulSitesCount
            color: JV.White
            font.weight: Font.DemiBold
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
        }
    }
}
