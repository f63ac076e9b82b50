import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQuick.Window 2.2
import Ostra 1.0
import "jv.js" as JV

// The sites in collapsible sections beside the globe. A click chooses the site without moving
// the list; a change made anywhere else expands the site's section and scrolls it to the top.
Item {
    id: page
    objectName: "LocationsWindow"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    property int currentSiteIndexChangeMonitoring: pCurrentSiteIndex
    readonly property real topMarginForScrollToTop: 16
    readonly property real bottomMarginForList: 60
    property bool scrollToCurrentItemWhenValueChanges: true
    readonly property real defaultFlickSpeed: 1000
    // Bumped when a section opens or closes: the rows' heights read the model's state.
    property int groupsRevision: 0

    onCurrentSiteIndexChangeMonitoringChanged: setCurrentSiteIndex(currentSiteIndexChangeMonitoring)
    Component.onCompleted: setCurrentSiteIndex(pCurrentSiteIndex)

    function nudge() {
        list.contentY += 1;
        list.contentY -= 1;
    }

    // The row last shown as current (site, group, automatic): the same row at a new index
    // (rows added or removed around it) is no new choice, and the list stays where it is.
    property string currentRowKey: ""
    function rowKey(index) {
        if (!pSiteList || index < 0 || index >= pSiteList.getItemCount())
            return "";
        var row = pSiteList.get(index);
        return row.id + "\u001f" + row.group + "\u001f" + row.automatic;
    }

    function setCurrentSiteIndex(index) {
        list.currentIndex = index;
        if (index === -1)
            return;
        var key = rowKey(index);
        var sameRow = key !== "" && key === currentRowKey;
        currentRowKey = key;
        if (sameRow || !scrollToCurrentItemWhenValueChanges || !pSiteList)
            return;
        if (index < pSiteList.getItemCount()) {
            pSiteList.setGroupVisible(pSiteList.get(index).group, true);
            groupsRevision++;
        }
        list.snapMode = ListView.SnapToItem;
        list.forceLayout();
        if (index === 0)
            list.positionViewAtBeginning();
        else
            list.positionViewAtIndex(index, ListView.Beginning);
        list.snapMode = ListView.NoSnap;
        nudge();
    }

    function chooseRow(row) {
        if (row === pCurrentSiteIndex)
            return;
        scrollToCurrentItemWhenValueChanges = false;
        pCurrentSiteIndex = row;
        buttonClicked("site");
        scrollToCurrentItemWhenValueChanges = true;
        nudge();
    }

    function showSelectedSiteOnGlobe() {
        if (pSelectedSiteFlagId === "")
            return;
        globe.setCountryFlagUri(pSelectedSiteFlagId, pSelectedSiteFlagImage);
        globe.setNode(pSelectedSiteId, pSelectedSiteFlagId, pSelectedSiteLatitude, pSelectedSiteLongitude, 500);
    }

    Connections {
        target: appWindow
        function onPSelectedSiteIdChanged() { page.showSelectedSiteOnGlobe(); }
    }

    Loader {
        anchors.fill: parent
        source: "bg_overlay.qml"
    }

    HLXGlobeView {
        id: globe
        objectName: "LocationsWindowGlobe3D"
        width: 500 * pScalingRatio
        height: 500 * pScalingRatio
        y: 80 * pScalingRatio
        anchors.right: parent.right
        Component.onCompleted: {
            globeBackgroundColor = Qt.rgba(0, 0, 0, 0);
            globeForegroundColor = Qt.rgba(1, 1, 1, 1);
            globeBorderColor = Qt.rgba(1, 1, 1, 0.25);
            globeBorderWidth = 0.75;
            page.showSelectedSiteOnGlobe();
        }
    }

    // The scroll hints: each shows while the list can still move its way.
    Item {
        id: topHint
        objectName: "LocationsWindowTopHint"
        x: list.x
        y: 16 * pScalingRatio
        width: topHintText.x + topHintText.width
        height: 20 * pScalingRatio
        opacity: list.atYBeginning ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 300 } }
        Image {
            source: "images/scroll_arrow.svg"
            width: 20 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
            rotation: 180
        }
        Text {
            id: topHintText
            x: 28 * pScalingRatio
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("desktop_locations_scroll_for_more")
            color: JV.White
            font.pixelSize: JV.buttonSmallTextPixelSize * pFontScalingRatio
        }
        MouseArea {
            anchors.fill: parent
            enabled: parent.opacity > 0
            onClicked: list.flick(0, page.defaultFlickSpeed)
        }
    }

    ListView {
        id: list
        objectName: "LocationsWindowListViewContainer"
        x: 80 * pScalingRatio
        y: (page.topMarginForScrollToTop + 30) * pScalingRatio
        width: 350 * pScalingRatio
        height: page.height - y - page.bottomMarginForList * pScalingRatio
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.NoSnap
        highlightFollowsCurrentItem: false
        currentIndex: -1
        model: pSiteList ? pSiteList : 0
        section.property: "group"
        section.criteria: ViewSection.FullString
        ScrollBar.vertical: ScrollBar {
            objectName: "LocationsWindowScrollBar"
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            width: 12 * pScalingRatio
            parent: list.parent
            anchors.top: list.top
            anchors.left: list.right
            anchors.bottom: list.bottom
            contentItem: Rectangle {
                implicitWidth: 12 * pScalingRatio
                color: JV.Transparent
                Rectangle {
                    x: 18 * pScalingRatio - parent.width
                    y: 6 * pScalingRatio
                    width: 2
                    height: Math.max(0, parent.height - 6 * pScalingRatio)
                    color: JV.White
                    opacity: 0.5
                }
            }
            background: Item {}
        }

        section.delegate: Item {
            id: header
            objectName: "LocationsWindowHeaderWrapper_" + section
            width: list.width - 11 * pScalingRatio
            height: 60 * pScalingRatio
            readonly property bool expanded: page.groupsRevision >= 0 && pSiteList && pSiteList.isGroupVisible(section)
            opacity: headerMouse.containsMouse ? JV.hoverOpacity : 1
            Text {
                objectName: "LocationsWindowHeaderText_" + section
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10 * pScalingRatio
                width: parent.width - 30 * pScalingRatio  // clear of the expand icon
                elide: Text.ElideRight
                text: section
                color: JV.White
                font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: JV.White
                opacity: 0.4
            }
            Image {
                objectName: "LocationsWindowHeaderIcon_" + section
                source: header.expanded ? "images/locations_collapse.svg" : "images/locations_expand.svg"
                width: 20 * pScalingRatio
                height: width
                sourceSize: Qt.size(width, height)
                anchors.right: parent.right
                anchors.rightMargin: 5 * pScalingRatio
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8 * pScalingRatio
            }
            MouseArea {
                id: headerMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    pSiteList.setGroupVisible(section, !header.expanded);
                    page.groupsRevision++;
                }
            }
        }

        delegate: Item {
            id: row
            objectName: "LocationsWindowListItemWrapper_" + model.id
            readonly property bool expanded: page.groupsRevision >= 0 && pSiteList.isGroupVisible(model.group)
            readonly property bool current: index === pCurrentSiteIndex
            readonly property string secondLine: {
                var parts = [];
                if (model.automatic)
                    parts.push(qsTr("desktop_suggested_site_section_title"));
                if (current && pVpnOn)
                    parts.push(pConnectionStatusText);
                return parts.join(", ");
            }
            x: 10 * pScalingRatio
            width: list.width - 11 * pScalingRatio - x
            visible: expanded
            height: !expanded ? 0 : ((name.lineCount > 1 && secondLine !== "") ? 72 : 48) * pScalingRatio
            opacity: rowMouse.containsMouse || current ? 1 : 0.8

            Rectangle {
                id: flagCircle
                x: 4 * pScalingRatio
                anchors.verticalCenter: parent.verticalCenter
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
                Image {
                    objectName: "LocationsWindowSelectedBadge_" + model.id
                    visible: row.current
                    source: "images/locations_selected_location.svg"
                    width: 16 * pScalingRatio
                    height: width
                    sourceSize: Qt.size(width, height)
                    x: parent.width - width + 5 * pScalingRatio
                    y: parent.height - height + 3 * pScalingRatio
                }
            }
            Column {
                anchors.left: flagCircle.right
                anchors.leftMargin: 12 * pScalingRatio
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: name
                    objectName: "LocationsWindowSiteName"
                    width: parent.width
                    text: model.nameLong
                    color: JV.White
                    wrapMode: Text.Wrap  // a name without spaces breaks anywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    lineHeight: lineCount > 1 ? 1.1 : 1
                    font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
                }
                Text {
                    objectName: "LocationsWindowSecondLine"
                    visible: row.secondLine !== ""
                    width: parent.width
                    text: row.secondLine
                    color: JV.White
                    font.italic: true
                    elide: Text.ElideRight
                    font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: JV.White
                opacity: 0.4
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                enabled: row.expanded
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: page.chooseRow(index)
            }
        }
    }

    Item {
        id: bottomHint
        objectName: "LocationsWindowBottomHint"
        x: list.x
        y: list.y + list.height + 12 * pScalingRatio
        width: bottomHintText.x + bottomHintText.width
        height: 20 * pScalingRatio
        // An empty list has nothing more to scroll to (its atYEnd stays false).
        opacity: list.count === 0 || list.atYEnd ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 300 } }
        Image {
            source: "images/scroll_arrow.svg"
            width: 20 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
        }
        Text {
            id: bottomHintText
            x: 28 * pScalingRatio
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("desktop_locations_scroll_for_more")
            color: JV.White
            font.pixelSize: JV.buttonSmallTextPixelSize * pFontScalingRatio
        }
        MouseArea {
            anchors.fill: parent
            enabled: parent.opacity > 0
            onClicked: list.flick(0, -page.defaultFlickSpeed)
        }
    }
}
