import QtQuick 2.9
import "controls"
import "jv.js" as JV

// Trace Atlas on the main window: a two-step introduction until the tutorial is seen, then the
// recording state and the buttons that open the separate window and stop or restart a log.
Item {
    id: page
    objectName: "ProtectionLog"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    // The page reading more about Trace Atlas.
    readonly property string moreInfoUrl: "https://www.corvalt.example/velmora/trace-atlas"
    property bool introductionVisible: false
    property int introductionStep: 0

    function endIntroduction() {
        introductionVisible = false;
        pHowDoesThisWorkVisible = true;
    }

    function showHowDoesProtectionLogWork() {
        introductionVisible = !introductionVisible;
        introductionStep = 0;
        pHowDoesThisWorkVisible = !introductionVisible;
    }

    Component.onCompleted: {
        introductionVisible = !pProtectionLogTutorialShown;
        pHowDoesThisWorkVisible = !introductionVisible;
        onViewActivated("protectionlog", true);
        getProtectionLogStatus(false);
    }

    Loader { anchors.fill: parent; source: "bg_overlay.qml" }

    // ---- the introduction
    Item {
        objectName: "protectionLogIntroduction"
        anchors.fill: parent
        visible: page.introductionVisible
        Text {
            objectName: "protectionLogIntroductionStep"
            x: 80 * pScalingRatio
            y: 42 * pScalingRatio - height
            text: qsTr("desktop_protection_log_introduction_step").replace("%1", page.introductionStep + 1)
            font.italic: true
            color: JV.White
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        Column {
            x: 80 * pScalingRatio
            y: 80 * pScalingRatio
            width: 760 * pScalingRatio
            spacing: 16 * pScalingRatio
            Text {
                objectName: "protectionLogIntroductionTitle"
                width: parent.width
                text: page.introductionStep === 0 ? qsTr("tracking_protection_log_tutorial_welcome")
                                                  : qsTr("tracking_protection_log_tutorial_introduction_title")
                color: JV.White
                font.bold: true
                wrapMode: Text.WordWrap
                font.pixelSize: JV.headerLargePixelSize * pFontScalingRatio
            }
            Text {
                width: parent.width
                visible: page.introductionStep === 0
                text: qsTr("tracking_protection_log_tutorial_welcome_text")
                color: JV.White
                wrapMode: Text.WordWrap
                font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
            }
            Image {
                visible: page.introductionStep === 0
                width: 400 * pScalingRatio
                height: 160 * pScalingRatio
                source: isLargeScalingEnabled(pScalingRatio) ? "images/prot_log_tutorial_sample_image@2x.png"
                                                             : "images/prot_log_tutorial_sample_image.png"
                sourceSize: Qt.size(width, height)
            }
            Text {
                width: parent.width
                visible: page.introductionStep === 1
                text: qsTr("tracking_protection_log_tutorial_introduction_text")
                textFormat: Text.RichText
                color: JV.White
                wrapMode: Text.WordWrap
                font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
                onLinkActivated: Qt.openUrlExternally(link)
            }
            Row {
                spacing: 16 * pScalingRatio
                HLXButton {
                    objectName: "protectionLogIntroductionNext"
                    visible: page.introductionStep === 0
                    isPrimary: true
                    minWidth: 0
                    text: qsTr("tracking_protection_log_tutorial_button_next")
                    onClicked: page.introductionStep = 1
                }
                HLXButton {
                    objectName: "protectionLogIntroductionSkip"
                    visible: page.introductionStep === 0
                    minWidth: 0
                    text: qsTr("tracking_protection_log_tutorial_button_skip")
                    onClicked: page.endIntroduction()
                }
                HLXButton {
                    objectName: "protectionLogIntroductionClose"
                    visible: page.introductionStep === 1
                    isPrimary: true
                    minWidth: 0
                    text: qsTr("tracking_protection_log_tutorial_button_close")
                    onClicked: page.endIntroduction()
                }
            }
        }
    }

    // ---- the recording state
    Item {
        objectName: "protectionLogNormalView"
        anchors.fill: parent
        visible: !page.introductionVisible
        Text {
            id: header
            x: 80 * pScalingRatio
            y: 42 * pScalingRatio - height
            text: "TRACE ATLAS"
            color: JV.White
            font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
        }
        Rectangle {
            x: header.x
            y: JV.pageTitleTopMargin * pScalingRatio
            width: 300 * pScalingRatio
            height: 1
            color: JV.White
        }
        Column {
            x: header.x
            y: 110 * pScalingRatio
            width: 700 * pScalingRatio
            spacing: 16 * pScalingRatio
            Text {
                objectName: "protectionLogHeadline"
                width: parent.width
                font.bold: true
                color: JV.White
                wrapMode: Text.WordWrap
                font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
                text: !pProtectionLogEnabled ? qsTr("tracking_protection_log_start_recording")
                      : pProtectionLogFinished ? qsTr("desktop_trace_atlas_finished")
                      : (pVpnOn ? qsTr("desktop_trace_atlas_recording") : qsTr("desktop_trace_atlas_paused"))
                        .replace("%1", pProtectionLogTimeRemainingStr)
            }
            Text {
                objectName: "protectionLogSecondLine"
                width: parent.width
                color: JV.White
                wrapMode: Text.WordWrap
                font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
                text: pProtectionLogEnabled && pProtectionLogFinished && pProtectionLogLoggingTimeStr !== ""
                      ? pProtectionLogLoggingTimeStr
                      : (pProtectionLogEnabled && !pProtectionLogFinished && !pVpnOn
                         ? qsTr("desktop_trace_atlas_paused_turn_on") : qsTr("desktop_trace_atlas_separated_window"))
            }
            Text {
                objectName: "protectionLogMoreInfo"
                text: "<a href='" + page.moreInfoUrl + "'>" + qsTr("desktop_trace_atlas_more_info") + "</a>"
                // Rich text would draw the link in the palette's blue, unseen on the blue page.
                textFormat: Text.StyledText
                color: JV.White
                linkColor: JV.White
                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                onLinkActivated: Qt.openUrlExternally(link)
            }
            Row {
                spacing: 16 * pScalingRatio
                HLXButton {
                    objectName: "protectionLogShow"
                    isPrimary: true
                    text: qsTr("desktop_trace_atlas_show")
                    onClicked: page.buttonClicked("showProtectionLogWindow")
                }
                HLXButton {
                    objectName: "protectionLogStopOrRestart"
                    visible: pProtectionLogEnabled
                    minWidth: 0
                    text: pProtectionLogFinished ? qsTr("tracking_protection_log_start")
                                                 : qsTr("tracking_protection_log_stop_recording_btn")
                    onClicked: page.buttonClicked("protectionLogDisabled")
                }
            }
        }
    }
}
