import QtQuick 2.9
import "controls"
import "views"
import "jv.js" as JV

// Tracking protection: its state sentence, the switch, the counter and, while the feature is
// offered, the Trace Atlas banner.
Item {
    id: page
    objectName: "TrackingProtectionWindow"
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
        text: qsTr("tracking_protection").toUpperCase()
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
        objectName: "trackingStatusText"
        x: title.x
        y: 100 * pScalingRatio
        width: 520 * pScalingRatio
        height: 70 * pScalingRatio
        textFormat: Text.RichText
        wrapMode: Text.WordWrap
        font.weight: Font.DemiBold
        color: JV.White
        font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
        fontSizeMode: Text.Fit
        minimumPixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
        text: !pTrackingProtectionEnabled ? qsTr("tracking_protection_off_desc")
                                          : (pVpnOn ? qsTr("tracking_protection_on_desc") : qsTr("desktop_feature_on_inactive_desc"))
    }
    HLXOnOffToggle {
        id: toggle
        objectName: "trackingToggle"
        x: title.x
        anchors.top: sentence.bottom
        anchors.topMargin: 16 * pScalingRatio
        isOn: pTrackingProtectionEnabled
        onClicked: page.buttonClicked("tracking")
    }
    Row {
        id: counter
        x: title.x
        anchors.top: toggle.bottom
        anchors.topMargin: 24 * pScalingRatio
        // The label ends in a colon: the number stands a space apart.
        spacing: 4 * pScalingRatio
        Text {
            text: qsTr("desktop_tracking_protection_attempts_blocked_counter")
            color: JV.White
            font.weight: Font.Light
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
        }
        Text {
            objectName: "trackingCounter"
            text: pTrackingAttemptsCount
            color: JV.White
            font.weight: Font.DemiBold
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
        }
    }
    Text {
        x: title.x
        anchors.top: counter.bottom
        anchors.topMargin: 8 * pScalingRatio
        width: 520 * pScalingRatio
        text: qsTr("tracking_protection_stats_desc")
        color: JV.White
        wrapMode: Text.WordWrap
        font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
    }
    HLXProtLogView {
        objectName: "protectionLogBanner"
        visible: pProtectionLogMode !== 0
        x: title.x - 40 * pScalingRatio
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24 * pScalingRatio
        duration: pProtectionLogDuration
        isInBetaMode: pProtectionLogMode === 2
        isPossible: pProtectionLogMode !== 0 && pTrackingProtectionEnabled
        isRecording: isPossible && pProtectionLogEnabled
    }
}
