import QtQuick 2.9
import "../controls"
import "../jv.js" as JV

// The survey invitation; either button or the cross ends it.
Item {
    id: dialog
    objectName: "surveyDialog"
    // The desktop survey page for Windows.
    property string surveyUrl: "https://www.corvalt.example/velmora/survey/windows"
    signal openSurvey()

    onOpenSurvey: {
        onApplicationActionInUI("takesurvey");
        Qt.openUrlExternally(surveyUrl);
    }

    function close() {
        visible = false;
        destroy(1);
    }

    Component.onCompleted: onViewActivated("survey", true)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }
    Rectangle {
        anchors.fill: parent
        color: JV.Black
        opacity: 0.75
    }
    Rectangle {
        id: box
        objectName: "surveyBox"
        anchors.centerIn: parent
        width: 560 * pScalingRatio
        height: 380 * pScalingRatio + title.height
        radius: 8 * pScalingRatio
        color: JV.BrandV2.Primary
        clip: true
        Image {
            objectName: "surveyClose"
            source: "../images/close.svg"
            width: 26 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8 * pScalingRatio
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: dialog.close()
            }
        }
        Text {
            id: title
            objectName: "surveyTitle"
            x: 40 * pScalingRatio
            y: 50 * pScalingRatio
            width: box.width - 80 * pScalingRatio
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("desktop_survey_title")
            color: JV.White
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            font.pixelSize: JV.headerMediumPixelSize * pFontScalingRatio
        }
        Rectangle {
            id: rule
            anchors.top: title.bottom
            anchors.topMargin: 20 * pScalingRatio
            anchors.horizontalCenter: parent.horizontalCenter
            width: box.width - 80 * pScalingRatio
            height: 1
            color: JV.White
            opacity: 0.3
        }
        Text {
            anchors.top: rule.bottom
            anchors.topMargin: 20 * pScalingRatio
            x: 40 * pScalingRatio
            width: box.width - 80 * pScalingRatio
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("feedback_message")
            color: JV.White
            wrapMode: Text.WordWrap
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40 * pScalingRatio
            spacing: 16 * pScalingRatio
            HLXButton {
                objectName: "surveyTake"
                isPrimary: true
                minWidth: 0
                text: qsTr("desktop_survey_btn_take_survey")
                onClicked: {
                    dialog.openSurvey();
                    dialog.close();
                }
            }
            HLXButton {
                objectName: "surveyNotNow"
                minWidth: 0
                text: qsTr("desktop_survey_btn_not_now")
                onClicked: dialog.close()
            }
        }
    }
}
