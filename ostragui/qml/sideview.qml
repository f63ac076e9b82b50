import QtQuick 2.9
import QtGraphicalEffects 1.0
import "jv.js" as JV

// The side menu: one row per row of pMenuList; each row opens its page of JV.SideMenuPages.
Rectangle {
    id: side
    objectName: "SideViewWindow"
    signal send(int index)
    width: JV.sideViewWidth * pScalingRatio
    height: JV.windowHeight * pScalingRatio
    color: pBackgroundMenuColor

    LinearGradient {
        anchors.fill: parent
        start: Qt.point(0, 0)
        end: Qt.point(width, 0)
        gradient: Gradient {
            GradientStop { position: 0.85; color: JV.Transparent }
            GradientStop { position: 0.9; color: "#05000000" }
            GradientStop { position: 0.95; color: "#10000000" }
            GradientStop { position: 1.0; color: "#30000000" }
        }
    }

    ListView {
        id: menu
        objectName: "sideMenu"
        width: parent.width
        height: contentHeight
        interactive: false
        model: pMenuList
        currentIndex: JV.SideMenuPages.indexOf(pCurrentPage)
        delegate: Item {
            id: row
            objectName: "sideMenuRow_" + index
            readonly property bool hasIcon: src !== ""
            readonly property int page: index < JV.SideMenuPages.length ? JV.SideMenuPages[index] : -1
            width: itemEnabled ? menu.width : 0
            height: itemEnabled ? (hasIcon ? 100 : 36) * pScalingRatio : 0
            visible: itemEnabled
            Rectangle {
                objectName: "sideMenuRowHighlight_" + index
                anchors.fill: parent
                color: JV.Black
                opacity: 0.2
                visible: row.page === pCurrentPage
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: row.hasIcon ? 16 * pScalingRatio : (row.height - height) / 2
                opacity: rowMouse.containsMouse ? JV.hoverOpacity : 1.0
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: row.hasIcon
                    source: row.hasIcon ? src : ""
                    width: 36 * pScalingRatio
                    height: row.hasIcon ? 36 * pScalingRatio : 0
                    sourceSize: Qt.size(width, height)
                }
                // Wrapped at the label size; shrunk only as far as its widest word needs to stay
                // whole (a shrink-to-fit of a wrapped name falls to its smallest size).
                Text {
                    objectName: "sideMenuRowText_" + index
                    width: menu.width - 8 * pScalingRatio
                    horizontalAlignment: Text.AlignHCenter
                    text: name
                    color: JV.White
                    wrapMode: Text.Wrap
                    maximumLineCount: row.hasIcon ? 3 : 2
                    elide: Text.ElideRight
                    font.pixelSize: JV.wordFitPixelSize(nameMetrics, text, nameMetrics.font.pixelSize, width,
                                                        10 * pFontScalingRatio)
                    FontMetrics {
                        id: nameMetrics
                        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                    }
                }
            }
            // The Trace Atlas row shows that a recording runs: the dot pulses while the VPN is
            // connected; paused, it stands still.
            Image {
                id: recordingDot
                objectName: "sideMenuRecordingDot_" + index
                visible: row.page === 5 && pProtectionLogEnabled && !pProtectionLogFinished && pAllowedAnimations &&
                         appWindow.visible && !pAppIsMinimized
                source: pVpnConnected ? "images/rec.svg" : "images/icon_graph_paused.svg"
                width: 12 * pScalingRatio
                height: width
                sourceSize: Qt.size(width, height)
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 8 * pScalingRatio
                anchors.bottomMargin: 8 * pScalingRatio
                property bool rising: true
                Timer {
                    interval: 150
                    repeat: true
                    running: recordingDot.visible && pVpnConnected
                    onRunningChanged: if (!running) recordingDot.opacity = 1
                    onTriggered: {
                        var next = recordingDot.opacity + (recordingDot.rising ? 0.10 : -0.085);
                        if (next >= 1) {
                            next = 1;
                            recordingDot.rising = false;
                        } else if (next <= 0) {
                            next = 0;
                            recordingDot.rising = true;
                        }
                        recordingDot.opacity = next;
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: JV.White
                opacity: 0.2
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (row.page < 0)
                        return;
                    menu.currentIndex = index;
                    side.send(row.page);
                }
            }
        }
    }

    Image {
        objectName: "productLogo"
        visible: !pOperatorLogoExists
        source: pLogoPath
        width: 40 * pScalingRatio
        height: 34 * pScalingRatio
        sourceSize: Qt.size(width, height)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 * pScalingRatio
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Qt.openUrlExternally(pHomePageURL)
        }
    }
}
