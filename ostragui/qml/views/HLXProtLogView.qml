import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// The Trace Atlas banner of the tracking page: its picture, the invitation and the button to
// the protection-log page.
Item {
    id: banner
    property int duration: 0
    property bool isInBetaMode: false
    property bool isPossible: false
    property bool isRecording: false
    width: 825 * pScalingRatio
    height: 104 * pScalingRatio

    Image {
        anchors.fill: parent
        source: isLargeScalingEnabled(pScalingRatio) ? "../images/PL_banner@2x.png" : "../images/PL_banner.png"
        sourceSize: Qt.size(width, height)
    }
    Text {
        objectName: "protectionLogBannerText"
        x: 20 * pScalingRatio
        width: banner.width / 2 - 30 * pScalingRatio
        height: banner.height
        verticalAlignment: Text.AlignVCenter
        text: qsTr("tracking_protection_log_description_in_tracking_and_browsing")
        color: JV.Magenta.Hue3
        wrapMode: Text.WordWrap
        fontSizeMode: Text.Fit
        minimumPixelSize: 8
        font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
    }
    HLXButton {
        objectName: "protectionLogBannerButton"
        anchors.right: parent.right
        anchors.rightMargin: 48 * pScalingRatio
        anchors.verticalCenter: parent.verticalCenter
        isPrimary: true
        minWidth: 0
        text: qsTr("tracking_protection_log_show_records_btn")
        onClicked: selectionChanged(JV.Pages.ProtectionLog)
    }
}
