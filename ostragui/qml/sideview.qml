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
                Text {
                    width: menu.width - 8 * pScalingRatio
                    horizontalAlignment: Text.AlignHCenter
                    text: name
                    color: JV.White
                    wrapMode: Text.WordWrap
                    font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 6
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
