import QtQuick 2.9
import "controls"
import "jv.js" as JV

// Help: community (or the operator's support page), feedback, social media and about.
Item {
    id: page
    objectName: "HelpWindow"
    // The script import does not reach inline components; they read it from here.
    readonly property var jv: JV
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    // The help article about e-mail while the VPN is on.
    readonly property string emailHelpUrl: "https://www.corvalt.example/velmora/help/email"

    Loader { anchors.fill: parent; source: "bg_overlay.qml" }

    Text {
        id: title
        objectName: "pageTitle"
        x: 80 * pScalingRatio
        y: 42 * pScalingRatio - height
        text: qsTr("help").toUpperCase()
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

    // One entry: an icon and an underlined link text sharing one hover state.
    component Entry: Item {
        id: entry
        property string icon: ""
        property string label: ""
        signal clicked()
        width: 600 * pScalingRatio
        height: 40 * pScalingRatio
        opacity: entryMouse.containsMouse ? page.jv.hoverOpacity : 1
        Image {
            id: entryIcon
            source: entry.icon
            width: 32 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: entry.objectName + "Text"
            x: entryIcon.width + 16 * pScalingRatio
            width: parent.width - x
            anchors.verticalCenter: parent.verticalCenter
            text: entry.label
            color: page.jv.White
            font.underline: true
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            font.pixelSize: page.jv.labelMediumPixelSize * pFontScalingRatio
        }
        MouseArea {
            id: entryMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: entry.clicked()
        }
    }

    Column {
        x: title.x
        y: 100 * pScalingRatio
        spacing: 16 * pScalingRatio
        Entry {
            objectName: "helpCommunity"
            icon: "images/icon_community.svg"
            label: pOperatorSupportPageURL !== "" ? qsTr("nag_for_rating_new_visit_support_site_button_title")
                                                  : qsTr("desktop_help_community_title")
            onClicked: {
                if (pOperatorSupportPageURL !== "")
                    JV.openWebLink(pOperatorSupportPageURL, "operator support page");
                else
                    Qt.openUrlExternally(pVelmoraCommunityURL);
                onApplicationActionInUIWithParamsForThisAction("community", {"context": "from:canwehelpyou"});
            }
        }
        HLXLinkText {
            objectName: "helpEmail"
            x: 48 * pScalingRatio
            text: qsTr("desktop_help_email") + " →"
            onClicked: {
                Qt.openUrlExternally(page.emailHelpUrl);
                onApplicationActionInUI("open_desktop_fix_email_link");
            }
        }
        Entry {
            objectName: "helpFeedback"
            icon: "images/icon_feedback.svg"
            label: qsTr("feedback_title")
            onClicked: {
                page.buttonClicked("feedback");
                onApplicationActionInUIWithParamsForThisAction("sendfeedback", {"context": "from:canwehelpyou"});
            }
        }
        Text {
            x: 48 * pScalingRatio
            width: 552 * pScalingRatio
            text: qsTr("feedback_message")
            textFormat: Text.RichText
            wrapMode: Text.WordWrap
            color: JV.White
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        Entry {
            objectName: "helpTwitter"
            icon: "images/twitter.svg"
            label: qsTr("desktop_help_follow_on_twitter")
            onClicked: {
                Qt.openUrlExternally(pTwitterURL);
                onApplicationActionInUI("share_twitter");
            }
        }
        Entry {
            objectName: "helpAbout"
            icon: "images/icon_about.svg"
            label: qsTr("about_title")
            onClicked: page.buttonClicked("about")
        }
    }
}
