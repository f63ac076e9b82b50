import QtQuick 2.9
import "controls"
import "jv.js" as JV

// About: version, legal notice, links, the hidden support-tool link and the update row.
Item {
    id: page
    objectName: "AboutWindow"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    // Lives as long as the page: re-entering hides the link again.
    property int versionClicks: 0

    Loader { anchors.fill: parent; source: "bg_overlay.qml" }

    Text {
        id: title
        objectName: "pageTitle"
        x: 80 * pScalingRatio
        y: 42 * pScalingRatio - height
        text: (qsTr("action_about") + " " + pAppName).toUpperCase()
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
    Column {
        x: title.x
        y: 100 * pScalingRatio
        width: 700 * pScalingRatio
        spacing: 16 * pScalingRatio
        Text {
            objectName: "aboutVersion"
            text: qsTr("about_version").replace("%1", pVersion)
            color: JV.White
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
            MouseArea {
                anchors.fill: parent
                onClicked: page.versionClicks++
            }
        }
        Text {
            width: parent.width
            text: qsTr("about_copyright_dynamic").replace("%1", JV.BUILD_YEAR)
            color: JV.White
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        HLXLinkText {
            objectName: "aboutEula"
            text: qsTr("eula_title")
            onClicked: page.buttonClicked("tos")
        }
        HLXLinkText {
            objectName: "aboutPrivacy"
            text: qsTr("about_privacy_policy")
            onClicked: page.buttonClicked("privacyPolicy")
        }
        HLXLinkText {
            objectName: "aboutThirdParty"
            text: qsTr("third_party_title")
            onClicked: page.buttonClicked("thirdparty")
        }
        HLXLinkText {
            objectName: "aboutSupportTool"
            visible: page.versionClicks > 6
            text: qsTr("desktop_about_run_support_tool")
            onClicked: page.buttonClicked("send_logs")
        }
        Item { width: 1; height: 4 * pScalingRatio }
        Row {
            spacing: 16 * pScalingRatio
            HLXButton {
                objectName: "aboutUpdateNow"
                visible: pUpdateAvailable
                isPrimary: true
                minWidth: 0
                text: qsTr("button_update_now")
                onClicked: page.buttonClicked("updateNow")
            }
            HLXButton {
                objectName: "aboutCheckForUpdates"
                enabled: !pUpdateCheckOngoing
                minWidth: 0
                text: qsTr("desktop_check_for_updates")
                onClicked: page.buttonClicked("checkForUpdates")
            }
        }
        Text {
            objectName: "aboutUpdateResult"
            text: pUpdateCheckResultStr
            visible: text !== ""
            color: JV.White
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        Text {
            objectName: "aboutLastChecked"
            visible: pUpdateCheckedLastTimeStr !== ""
            text: qsTr("desktop_update_check_last_time_update_checked") + " " + pUpdateCheckedLastTimeStr
            color: JV.White
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
    }
}
