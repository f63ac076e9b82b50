import QtQuick 2.9
import "controls"
import "jv.js" as JV

// The open-source licences; each entry makes the controller open the licence's text file.
Item {
    id: page
    objectName: "ThirdPartyWindow"
    // The script import does not reach inline components; they read it from here.
    readonly property var jv: JV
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
        text: qsTr("third_party_title").toUpperCase()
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

    component Entry: Text {
        id: entry
        property string button: ""
        width: 760 * pScalingRatio
        textFormat: Text.RichText
        color: page.jv.White
        font.underline: entryMouse.containsMouse
        font.pixelSize: page.jv.labelSmallPixelSize * pFontScalingRatio
        MouseArea {
            id: entryMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: page.buttonClicked(entry.button)
        }
    }

    Column {
        x: title.x
        y: 100 * pScalingRatio
        spacing: 8 * pScalingRatio
        Text {
            width: 760 * pScalingRatio
            text: qsTr("third_party_heading1")
            color: JV.White
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        Text {
            width: 760 * pScalingRatio
            text: qsTr("third_party_heading2")
            color: JV.White
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        Entry { objectName: "licenseQt"; button: "qt_license"; text: "<ul><li>Qt software framework</li></ul>" }
        Entry { objectName: "licenseOpenSsl"; button: "openssl_license"; text: "<ul><li>OpenSSL</li></ul>" }
        Entry { objectName: "licenseCurl"; button: "libcurl_license"; text: "<ul><li>libcurl</li></ul>" }
        Entry { objectName: "licenseJson"; button: "json_license"; text: "<ul><li>JSON for Modern C++</li></ul>" }
        Text {
            width: 760 * pScalingRatio
            text: qsTr("third_party_heading3")
            color: JV.White
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        Entry { objectName: "licenseOpenVpn"; button: "openvpn_license"; text: "<ul><li>OpenVPN (TM) -- An Open Source VPN daemon</li></ul>" }
        Entry { objectName: "licenseWintun"; button: "wintun_license"; text: "<ul><li>Wintun Network Adapter</li></ul>" }
    }
}
