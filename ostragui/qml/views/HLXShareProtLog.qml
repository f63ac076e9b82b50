import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// Shares Trace Atlas on social networks or by e-mail; every link is URI-encoded.
Item {
    id: share
    objectName: "protectionLogShare"
    property string productPageUrl: ""
    property string sharedPictureUrl: ""
    property string facebookAppId: ""
    signal closed()

    function open(url, action) {
        if (Qt.openUrlExternally(url))
            onApplicationActionInUI(action);
        else
            console.log("share: could not open", url);
    }

    function shareOnTwitter() {
        var text = qsTr("desktop_share_protlog_twitter_text").replace("%1", productPageUrl).replace("%2", sharedPictureUrl);
        open("https://twitter.com/intent/tweet?text=" + encodeURIComponent(text), "shareprotectionlog:twitter");
    }

    function shareOnFacebook() {
        open("https://www.facebook.com/dialog/feed?app_id=" + encodeURIComponent(facebookAppId)
             + "&link=" + encodeURIComponent(productPageUrl) + "&picture=" + encodeURIComponent(sharedPictureUrl)
             + "&name=" + encodeURIComponent(qsTr("desktop_share_protlog_facebook_title"))
             + "&caption=" + encodeURIComponent(qsTr("desktop_share_protlog_facebook_caption")),
             "shareprotectionlog:facebook");
    }

    function shareByEmail() {
        var body = qsTr("desktop_share_protlog_email_body").replace("%1", productPageUrl);
        sendEmail("mailto:?subject=" + encodeURIComponent(qsTr("desktop_share_protlog_email_title"))
                  + "&body=" + encodeURIComponent(body));
        onApplicationActionInUI("shareprotectionlog:email");
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
    Rectangle {
        anchors.fill: parent
        color: JV.Black
        opacity: 0.3
    }
    Rectangle {
        anchors.centerIn: parent
        width: 560 * pScalingRatio
        height: 460 * pScalingRatio
        color: JV.White
        radius: 4
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24 * pScalingRatio
            spacing: 20 * pScalingRatio
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("desktop_protection_log_share_title")
                color: JV.Black
                font.bold: true
                font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
            }
            Image {
                width: 460 * pScalingRatio
                height: 180 * pScalingRatio
                source: "../images/social_shared_image.png"
                sourceSize: Qt.size(width, height)
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24 * pScalingRatio
                Repeater {
                    model: [["shareTwitter", "../images/social_twitter.svg"],
                            ["shareFacebook", "../images/social_facebook.svg"], ["shareEmail", "../images/social_email.svg"]]
                    delegate: Rectangle {
                        objectName: modelData[0]
                        width: 64 * pScalingRatio
                        height: width
                        radius: width / 2
                        color: JV.BrandV2.Secondary
                        Image {
                            anchors.centerIn: parent
                            source: modelData[1]
                            width: 32 * pScalingRatio
                            height: width
                            sourceSize: Qt.size(width, height)
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (index === 0) share.shareOnTwitter();
                                else if (index === 1) share.shareOnFacebook();
                                else share.shareByEmail();
                            }
                        }
                    }
                }
            }
            HLXButton {
                objectName: "shareClose"
                anchors.horizontalCenter: parent.horizontalCenter
                borderColor: JV.BrandV2.Secondary
                textColor: JV.BrandV2.Secondary
                minWidth: 0
                text: qsTr("close")
                onClicked: share.closed()
            }
        }
    }
}
