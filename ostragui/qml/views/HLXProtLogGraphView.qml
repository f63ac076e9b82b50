import QtQuick 2.9
import QtQuick.Window 2.2
import Ostra 1.0
import "../controls"
import "../jv.js" as JV

// Hosts the trackers graph: pointer and wheel go to the graph, the reset and zoom buttons sit
// right of the control panel, and the empty-state texts show while there are no nodes.
Item {
    id: host
    // The script import does not reach inline components; they read it from here.
    readonly property var jv: JV
    property real panelRightEdge: 0
    property bool hasNodes: false
    readonly property alias graph: trackers

    HLXTrackersView {
        id: trackers
        objectName: "trackersView"
        anchors.fill: parent
        // The panel on the left and the buttons at the top cover the graph: the opening view
        // and a reset frame the nodes in the rest (in the view's pixels).
        leftCenteringMargin: host.panelRightEdge * Screen.devicePixelRatio
        topCenteringMargin: (16 + 36 + 8) * pScalingRatio * Screen.devicePixelRatio
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onPressed: trackers.injectManipulationEvent(mouse.x, mouse.y, HLXTrackersView.Down)
        onPositionChanged: trackers.injectManipulationEvent(mouse.x, mouse.y, HLXTrackersView.Move)
        onReleased: trackers.injectManipulationEvent(mouse.x, mouse.y, HLXTrackersView.Up)
        // The view moves the camera by what it is given: along its axis only, so the zoom
        // keeps the view's centre.
        onWheel: trackers.translateCamera(0, 0, -wheel.angleDelta.y * 0.1, 100)
    }

    component RoundButton: Rectangle {
        id: round
        property string icon: ""
        signal activated()
        height: 36 * pScalingRatio
        width: height
        radius: height / 2
        color: host.jv.Gray.Hue4
        Image {
            anchors.centerIn: parent
            source: round.icon
            width: 24 * pScalingRatio
            height: width
            sourceSize: Qt.size(width, height)
        }
    }

    // Holding a zoom button moves the camera at once and then every 100 ms. The first step is
    // taken on the press itself: a timer's start-up tick comes as a posted event, which a quick
    // click's release (stopping the timer) can overtake.
    Timer {
        id: zoomTimer
        property real step: 0
        interval: 100
        repeat: true
        onTriggered: trackers.translateCamera(0, 0, step, 20)
        function begin(value) {
            step = value;
            trackers.translateCamera(0, 0, step, 20);
            restart();
        }
    }

    Row {
        objectName: "graphButtons"
        visible: host.hasNodes
        x: host.panelRightEdge + 16 * pScalingRatio
        y: 16 * pScalingRatio
        spacing: 10 * pScalingRatio
        RoundButton {
            objectName: "graphReset"
            icon: "../images/icon_graph_reset.svg"
            MouseArea {
                anchors.fill: parent
                onClicked: trackers.resetView()
            }
        }
        Rectangle {
            width: 72 * pScalingRatio
            height: 36 * pScalingRatio
            radius: height / 2
            color: JV.Gray.Hue4
            Repeater {
                model: [["graphZoomIn", "../images/icon_graph_zoom_in.svg", -5], ["graphZoomOut", "../images/icon_graph_zoom_out.svg", 5]]
                delegate: Item {
                    objectName: modelData[0]
                    x: index * 36 * pScalingRatio
                    width: 36 * pScalingRatio
                    height: 36 * pScalingRatio
                    Image {
                        anchors.centerIn: parent
                        source: modelData[1]
                        width: 24 * pScalingRatio
                        height: width
                        sourceSize: Qt.size(width, height)
                    }
                    MouseArea {
                        anchors.fill: parent
                        onPressed: zoomTimer.begin(modelData[2])
                        onReleased: zoomTimer.stop()
                        onCanceled: zoomTimer.stop()
                    }
                }
            }
        }
    }

    // ---- empty states, centred in what the control panel leaves free
    Item {
        id: freeArea
        x: host.panelRightEdge
        width: Math.max(0, parent.width - host.panelRightEdge)
        height: parent.height
        readonly property real textWidth: Math.max(0, Math.min(500 * pScalingRatio, width - 32 * pScalingRatio))
    }
    Text {
        objectName: "graphNoRecords"
        visible: !host.hasNodes && pProtectionLogEnabled && pVpnOn
        anchors.centerIn: freeArea
        width: freeArea.textWidth
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: JV.Gray.Hue1
        font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
        text: pProtectionLogFinished ? qsTr("protlog_start_recording_again_after_empty").replace("%1", 24)
                                     : qsTr("tracking_protection_log_no_records")
    }
    Column {
        objectName: "graphStart"
        visible: !host.hasNodes && (!pProtectionLogEnabled || pProtectionLogFinished)
        anchors.horizontalCenter: freeArea.horizontalCenter
        y: parent.height / 2 - (pProtectionLogEnabled ? 0 : 80 * pScalingRatio)
        width: freeArea.textWidth
        spacing: 16 * pScalingRatio
        Text {
            visible: !pProtectionLogEnabled
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: JV.Gray.Hue1
            font.pixelSize: JV.labelMediumPixelSize * pFontScalingRatio
            text: qsTr("tracking_protection_log_start_recording")
        }
        Text {
            objectName: "graphTurnOnHint"
            // Asks for ON only while it is off.
            visible: !pProtectionLogEnabled && !pVpnConnected
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: JV.Gray.Hue1
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
            text: qsTr("tracking_protection_log_start_turn_protection_on")
        }
        HLXButton {
            objectName: "graphStartButton"
            anchors.horizontalCenter: parent.horizontalCenter
            isPrimary: true
            mainColor: JV.BrandV2.Secondary
            text: qsTr("tracking_protection_log_start")
            onClicked: buttonClicked("protectionLogEnabled")
        }
    }
}
