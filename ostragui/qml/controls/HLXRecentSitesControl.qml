import QtQuick 2.9
import QtQuick.Window 2.2
import "../jv.js" as JV

// The recent locations above the home screen's location button: open only with more than one
// recent site, while the button asks for it or the pointer is over the list itself.
Item {
    id: control
    objectName: "recentSitesSelection"
    property bool requestedOpen: false
    property color borderColor: JV.White
    property real borderWidth: 2
    property real radius: 0
    readonly property real openHeight: 130 * pScalingRatio
    readonly property bool hovered: listMouse.containsMouse
    readonly property bool open: pRecentSitesAmount > 1 && (requestedOpen || hovered)
    readonly property int itemCount: pRecentSiteList ? Math.min(pRecentSitesAmount, 3) : 0
    signal siteChosen()

    height: open ? openHeight : 0
    clip: true
    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.InCubic } }

    Rectangle {
        anchors.fill: parent
        color: JV.Transparent
        radius: control.radius
        border.width: control.borderWidth
        border.color: control.borderColor
        visible: control.height > 0
        Rectangle {
            anchors.fill: parent
            anchors.margins: control.borderWidth
            color: JV.Black
            opacity: 0.35
        }
    }

    Item {
        id: content
        objectName: "recentSitesContent"
        anchors.fill: parent
        // The content shows only at full height.
        opacity: control.height === control.openHeight ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 100 } }

        Text {
            id: title
            objectName: "recentSitesTitle"
            x: 20 * pScalingRatio
            y: 12 * pScalingRatio
            width: parent.width - 40 * pScalingRatio
            text: qsTr("desktop_recent_locations_title")
            color: JV.White
            font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
            font.weight: Font.DemiBold
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 14
            elide: Text.ElideRight
        }

        Row {
            id: row
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: title.bottom
            anchors.topMargin: 4 * pScalingRatio
            Repeater {
                id: repeater
                model: pRecentSiteList ? pRecentSiteList : 0
                delegate: Item {
                    objectName: "recentSite_" + model.id
                    property string siteId: model.id
                    visible: index < 3
                    width: (300 / 3 - 8) * pScalingRatio
                    height: 80 * pScalingRatio
                    opacity: listMouse.hoveredIndex === index ? JV.hoverOpacity : 1
                    Rectangle {
                        id: flagCircle
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 8 * pScalingRatio
                        width: 24 * pScalingRatio + 2
                        height: width
                        radius: width / 2
                        color: JV.Transparent
                        border.width: 1
                        border.color: JV.White
                        Image {
                            anchors.centerIn: parent
                            width: 24 * pScalingRatio
                            height: width
                            // A flag keeps its proportions (4 x 3) inside the circle, loaded at its drawn
                            // size in device pixels (a raster picture is not scaled to the screen by itself).
                            fillMode: Image.PreserveAspectFit
                            sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
                            source: model.flagImage ? model.flagImage : ""
                            visible: status === Image.Ready
                        }
                    }
                    Text {
                        anchors.top: flagCircle.bottom
                        anchors.topMargin: 4 * pScalingRatio
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: model.nameShort
                        color: JV.White
                        font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        lineHeight: lineCount > 1 ? 1.1 : 1
                    }
                }
            }
        }
    }

    // One area over the whole list, so that hovering anywhere keeps it open.
    MouseArea {
        id: listMouse
        objectName: "recentSitesMouse"
        anchors.fill: parent
        hoverEnabled: true
        property int hoveredIndex: -1
        function indexAt(x, y) {
            var point = mapToItem(row, x, y);
            var child = row.childAt(point.x, point.y);
            for (var i = 0; child && i < repeater.count; ++i) {
                if (repeater.itemAt(i) === child)
                    return i;
            }
            return -1;
        }
        onPositionChanged: hoveredIndex = indexAt(mouse.x, mouse.y)
        onExited: hoveredIndex = -1
        onClicked: {
            var i = indexAt(mouse.x, mouse.y);
            if (i < 0 || !pSiteList)
                return;
            var siteRow = pSiteList.getItemIndexBySiteId(repeater.itemAt(i).siteId, false, true);
            if (siteRow === -1 || siteRow === pCurrentSiteIndex)
                return;
            pCurrentSiteIndex = siteRow;
            control.siteChosen();
        }
    }
}
