import QtQuick 2.9
import QtQuick.Window 2.2
import "controls"
import "views"
import "jv.js" as JV

// The separate Trace Atlas window (made by the main window's showProtectionLogWindow; appWindow
// comes from that creating context): the graph, the control panel with its recording state,
// the top-five list and the details of the selected node.
Window {
    id: traceAtlasWindow
    objectName: "ProtectionLogWindow"
    title: "Corvalt Trace Atlas"
    color: JV.White
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowMinimizeButtonHint
           | Qt.WindowMaximizeButtonHint | Qt.WindowFullscreenButtonHint | Qt.WindowCloseButtonHint
    width: 980 * appWindow.pScalingRatio
    height: 680 * appWindow.pScalingRatio
    minimumWidth: 960 * appWindow.pScalingRatio
    minimumHeight: 640 * appWindow.pScalingRatio

    // Deployment values.
    readonly property string productPageUrl: "https://www.corvalt.example/velmora"
    readonly property string sharedPictureUrl: "https://www.corvalt.example/velmora/trace-atlas-share.png"
    readonly property string facebookAppId: "000000000000000"
    readonly property string sampleSubmissionUrl: "https://www.corvalt.example/submit-sample"

    property bool sidePanelVisible: false
    property bool topSitesExpanded: true
    property bool topTrackersListShowsSites: true
    property var top5Trackers: []
    property var top5TrackingSites: []
    property var selectedSiteTrackersInfo: []
    property var selectedSiteInfo: ({"hasInfo": false, "nodeType": 0, "nodeName": "", "nodeColor": 0, "trackingAttemptsCount": 1})
    property var topListRows: padRows([])
    property int highlightedTopRow: -1
    property bool initialAnimationDone: false
    property int timeLeft: 0
    property string spanText: qsTr("desktop_protection_log_no_data_yet")
    readonly property bool recording: appWindow.pProtectionLogEnabled && !appWindow.pProtectionLogFinished
    readonly property bool hasNodes: graphHost.hasNodes

    onClosing: {
        appWindow.protectionLogWindowVisible = false;
        // A closed window is never shown again (the next request makes a new one): its graph,
        // scene graph and GL context go now rather than at that request.
        traceAtlasWindow.destroy();
    }
    onActiveChanged: {
        if (active)
            appWindow.protectionLogRequested();
    }

    Component.onCompleted: {
        appWindow.onViewActivated("protectionlogwindow", true);
        handSitePictures();
        appWindow.getProtectionLogStatus(false);
        updateTimeLeft();
        populateGraph();
    }

    Connections {
        target: appWindow
        function onPProtectionLogDataChanged() { traceAtlasWindow.populateGraph(); }
        function onPProtectionLogSitesInfoChanged() { traceAtlasWindow.handSitePictures(); }
    }

    function handSitePictures() {
        var info = appWindow.pProtectionLogSitesInfo;
        var pictures = {};
        for (var site in info) {
            if (info[site] && info[site]["iconFullPath"] !== undefined)
                pictures[site] = info[site]["iconFullPath"];
        }
        graphHost.graph.setIconizedSiteNames(pictures);
    }

    function padRows(rows) {
        var padded = [];
        for (var i = 0; i < 5; ++i)
            padded.push(i < rows.length ? rows[i] : {"url": "", "counter": -1});
        return padded;
    }

    function rebuildTopList() {
        topListRows = padRows(topTrackersListShowsSites ? top5TrackingSites : top5Trackers);
    }

    // The configuration changed (called by the main window).
    function onProtectionLogConfigUpdated() {
        if (!appWindow.pProtectionLogEnabled) {
            timeLeftTimer.stop();
            refreshTimer.stop();
            updateTimeLeft();
            return;
        }
        updateTimeLeft();
        timeLeftTimer.start();
        refreshTimer.restart();
    }

    // On the backend's clock: its "now" moved on by the local time passed since it arrived.
    function updateTimeLeft(localNow) {
        if (!appWindow.pProtectionLogEnabled || appWindow.pProtectionLogNowUpdateTime === 0) {
            timeLeft = 0;
            return;
        }
        var now = localNow === undefined ? appWindow.localSecondsNow() : localNow;
        var backendNow = appWindow.pProtectionLogBackendNow + (now - appWindow.pProtectionLogNowUpdateTime);
        timeLeft = Math.max(0, appWindow.pProtectionLogEndTime - backendNow);
    }

    readonly property string statusText: {
        if (timeLeft > 0 && appWindow.pVpnConnected)
            return qsTr("desktop_protection_log_running_time_remaining").replace("%1", JV.makeClockString(timeLeft));
        if (timeLeft > 0)
            return qsTr("desktop_trace_atlas_paused_turn_on_vpn");
        return hasNodes ? qsTr("desktop_protection_log_logging_finished") : qsTr("desktop_protection_log_no_data_yet");
    }

    function populateGraph() {
        var data = appWindow.pProtectionLogData;
        if (!data)
            return;
        var graph = graphHost.graph;
        var end = data["next"] - 1;
        if (appWindow.pProtectionLogEndTime && end > appWindow.pProtectionLogEndTime)
            end = appWindow.pProtectionLogEndTime;
        spanText = appWindow.pProtectionLogFinished && appWindow.pProtectionLogLoggingTimeStr !== ""
                   ? appWindow.pProtectionLogLoggingTimeStr : JV.getLogTimeSpan(appWindow.pProtectionLogStartTime, end);
        var referers = data["referers"] || [];
        var added = false;
        var kinds = [["trackingBlocks", true], ["trackingCookies", false]];
        for (var k = 0; k < kinds.length; ++k) {
            var events = data[kinds[k][0]] || {};
            for (var tracker in events) {
                for (var refererIndex in events[tracker]) {
                    var site = referers[parseInt(refererIndex)];
                    if (site === undefined || site === "")
                        site = JV.PROTECTION_LOG_UNKOWN_SITE_DOMAIN;
                    var count = events[tracker][refererIndex][0];
                    if (kinds[k][1])
                        graph.addTracker(site, tracker, count, 0, false);
                    else
                        graph.addTracker(site, tracker, 0, count, false);
                    added = true;
                }
            }
        }
        var unsafe = data["unsafeBlocks"] || {};
        for (var domain in unsafe) {
            for (var referer in unsafe[domain]) {
                var unsafeCount = unsafe[domain][referer][0];
                graph.addUnsafeSite(domain, unsafeCount === 0 ? 1 : unsafeCount, false);
                added = true;
            }
        }
        if (added) {
            graphHost.hasNodes = true;
            if (!initialAnimationDone) {
                initialAnimationDone = true;
                graph.doInitialAnimation();
            }
        }
        appWindow.pProtectionLogDataExportable = graph.getHumanReadableTextStats();
        var stats = graph.getTrackingStatistics(5);
        top5Trackers = stats["topTrackers"] || [];
        top5TrackingSites = stats["topTrackingSites"] || [];
        rebuildTopList();
        if (selectedSiteInfo["hasInfo"])
            graph.selectNodeWithName(selectedSiteInfo["nodeName"],
                                     selectedSiteInfo["nodeType"] === JV.HLXTrackerViewNodeType.TypeTracker
                                     ? JV.HLXTrackerViewNodeType.TypeTracker : JV.HLXTrackerViewNodeType.TypeSite);
        if (appWindow.pProtectionLogEnabled)
            refreshTimer.restart();
    }

    function showNodeDetails(nodeType, nodeName, nodeColor, trackers) {
        highlightedTopRow = -1;
        var sorted = (trackers || []).slice(0);
        sorted.sort(function(a, b) { return b["count"] - a["count"]; });
        selectedSiteTrackersInfo = sorted;
        var total = 0;
        for (var i = 0; i < sorted.length; ++i)
            total += sorted[i]["count"] === 0 ? 1 : sorted[i]["count"];
        selectedSiteInfo = {"hasInfo": nodeName !== "", "nodeType": nodeType, "nodeName": nodeName,
                            "nodeColor": nodeColor, "trackingAttemptsCount": Math.max(1, total)};
    }

    function startOrStop() {
        if (recording) {
            appWindow.buttonClicked("protectionLogDisabled");
            return;
        }
        resetGraph();
        appWindow.buttonClicked("protectionLogEnabled");
    }

    // Empties the graph and its lists; the initial animation does not run again here.
    function resetGraph() {
        graphHost.graph.resetGraph();
        graphHost.hasNodes = false;
        top5Trackers = [];
        top5TrackingSites = [];
        rebuildTopList();
    }

    function reportFalsePositive() {
        var name = selectedSiteInfo["nodeName"] === JV.PROTECTION_LOG_UNKOWN_SITE_DOMAIN ? "" : selectedSiteInfo["nodeName"];
        Qt.openUrlExternally(sampleSubmissionUrl + "?a=url&suspicious_url=" + encodeURIComponent(name));
    }

    Timer {
        id: timeLeftTimer
        objectName: "traceAtlasTimeLeftTimer"
        interval: 950
        repeat: true
        running: traceAtlasWindow.recording
        onTriggered: traceAtlasWindow.updateTimeLeft()
    }
    Timer {
        id: refreshTimer
        objectName: "traceAtlasRefreshTimer"
        interval: 60000
        repeat: true
        running: appWindow.pProtectionLogEnabled
        onTriggered: appWindow.protectionLogRequested()
    }

    HLXProtLogGraphView {
        id: graphHost
        objectName: "traceAtlasGraphHost"
        anchors.fill: parent
        panelRightEdge: panel.width
        Connections {
            target: graphHost.graph
            function onNodeDetailsRequested(nodeType, nodeName, nodeColor, trackers) {
                traceAtlasWindow.showNodeDetails(nodeType, nodeName, nodeColor, trackers);
            }
        }
    }

    // ---- control panel
    Rectangle {
        id: panel
        objectName: "traceAtlasPanel"
        width: (traceAtlasWindow.sidePanelVisible ? 280 : 60) * appWindow.pScalingRatio
        height: parent.height
        color: Qt.rgba(0, 0, 0, 0.8)
        clip: true
        Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel.accepted = true
        }

        Column {
            x: 10 * pScalingRatio
            y: 14 * pScalingRatio
            width: panel.width - 20 * pScalingRatio
            spacing: 12 * pScalingRatio

            Image {
                objectName: "traceAtlasExpand"
                source: "images/icon_graph_expand.svg"
                width: 30 * pScalingRatio
                height: width
                sourceSize: Qt.size(width, height)
                rotation: traceAtlasWindow.sidePanelVisible ? 180 : 0
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: traceAtlasWindow.sidePanelVisible = !traceAtlasWindow.sidePanelVisible
                }
            }
            Image {
                visible: !traceAtlasWindow.sidePanelVisible && !pOperatorLogoExists
                source: "images/icon_graph_jv_logo_small.svg"
                width: 40 * pScalingRatio
                height: 34 * pScalingRatio
                sourceSize: Qt.size(width, height)
            }
            Image {
                id: recordingMark
                objectName: "traceAtlasRecordingMark"
                visible: traceAtlasWindow.recording && pAllowedAnimations
                source: pVpnOn ? "images/rec.svg" : "images/icon_graph_paused.svg"
                width: 28 * pScalingRatio
                height: width
                sourceSize: Qt.size(width, height)
                property bool rising: true
                opacity: pVpnOn ? 0.25 : 1
                Timer {
                    objectName: "traceAtlasPulse"
                    interval: 150
                    repeat: true
                    running: recordingMark.visible && pVpnConnected
                    onRunningChanged: if (!running) recordingMark.opacity = Qt.binding(function() { return pVpnOn ? 0.25 : 1; })
                    onTriggered: {
                        var next = recordingMark.opacity + (recordingMark.rising ? 0.10 : -0.085);
                        if (next >= 1) {
                            next = 1;
                            recordingMark.rising = false;
                        } else if (next <= 0.25) {
                            next = 0.25;
                            recordingMark.rising = true;
                        }
                        recordingMark.opacity = next;
                    }
                }
            }
            Image {
                visible: traceAtlasWindow.sidePanelVisible
                source: "images/icon_graph_jv_trace_atlas.svg"
                width: 170 * pScalingRatio
                height: 18 * pScalingRatio
                sourceSize: Qt.size(width, height)
            }
            Text {
                objectName: "traceAtlasStatus"
                visible: traceAtlasWindow.sidePanelVisible
                width: parent.width
                text: traceAtlasWindow.statusText
                textFormat: Text.StyledText
                color: JV.White
                linkColor: JV.White
                wrapMode: Text.WordWrap
                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                MouseArea {
                    anchors.fill: parent
                    cursorShape: pVpnOn ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: {
                        if (!pVpnOn)
                            appWindow.buttonClicked("mainSwitch");
                    }
                }
            }
            Text {
                objectName: "traceAtlasSpan"
                visible: traceAtlasWindow.sidePanelVisible
                width: parent.width
                text: traceAtlasWindow.spanText
                color: JV.Gray.Hue3
                wrapMode: Text.WordWrap
                font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
            }
            Grid {
                columns: traceAtlasWindow.sidePanelVisible ? 4 : 1
                spacing: 4 * pScalingRatio
                HLXProtLogSideMenuButton {
                    objectName: "traceAtlasStartStop"
                    iconTextWidth: traceAtlasWindow.sidePanelVisible ? 60 : 40
                    iconSource: traceAtlasWindow.recording ? "/images/icon_graph_stop.svg" : "/images/icon_graph_start.svg"
                    iconText: !traceAtlasWindow.sidePanelVisible ? "" : traceAtlasWindow.recording
                              ? qsTr("desktop_trace_atlas_stop") : qsTr("desktop_trace_atlas_start")
                    onReleased: traceAtlasWindow.startOrStop()
                }
                HLXProtLogSideMenuButton {
                    objectName: "traceAtlasDelete"
                    iconTextWidth: traceAtlasWindow.sidePanelVisible ? 60 : 40
                    iconSource: "/images/icon_graph_trash.svg"
                    iconText: traceAtlasWindow.sidePanelVisible ? qsTr("desktop_trace_atlas_action_delete") : ""
                    onReleased: clearDialogLoader.active = true
                }
                HLXProtLogSideMenuButton {
                    objectName: "traceAtlasExport"
                    iconTextWidth: traceAtlasWindow.sidePanelVisible ? 60 : 40
                    iconSource: "/images/icon_graph_export.svg"
                    iconText: traceAtlasWindow.sidePanelVisible ? qsTr("desktop_trace_atlas_action_export") : ""
                    onReleased: appWindow.buttonClicked("exportProtectionGraph")
                }
                HLXProtLogSideMenuButton {
                    objectName: "traceAtlasShare"
                    iconTextWidth: traceAtlasWindow.sidePanelVisible ? 60 : 40
                    iconSource: "/images/icon_graph_share.svg"
                    iconText: traceAtlasWindow.sidePanelVisible ? qsTr("desktop_trace_atlas_action_share") : ""
                    onReleased: shareLoader.active = true
                }
            }

            // The top five.
            Item {
                objectName: "traceAtlasTopFive"
                visible: traceAtlasWindow.sidePanelVisible
                width: parent.width
                height: (traceAtlasWindow.topSitesExpanded ? 160 : 50) * pScalingRatio
                clip: true
                Rectangle { width: parent.width; height: 1; color: JV.White; opacity: 0.5 }
                Rectangle { y: parent.height - 1; width: parent.width; height: 1; color: JV.White; opacity: 0.5 }
                Text {
                    id: topTitle
                    y: 8 * pScalingRatio
                    text: qsTr("desktop_trace_atlas_top_trackers")
                    color: JV.White
                    font.bold: true
                    font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                }
                Image {
                    objectName: "traceAtlasTopToggle"
                    anchors.right: parent.right
                    y: 8 * pScalingRatio
                    source: traceAtlasWindow.topSitesExpanded ? "images/icon_graph_arrow_down.svg" : "images/icon_graph_arrow_up.svg"
                    width: 16 * pScalingRatio
                    height: width
                    sourceSize: Qt.size(width, height)
                    MouseArea {
                        anchors.fill: parent
                        onClicked: traceAtlasWindow.topSitesExpanded = !traceAtlasWindow.topSitesExpanded
                    }
                }
                Row {
                    anchors.top: topTitle.bottom
                    anchors.topMargin: 4 * pScalingRatio
                    spacing: 12 * pScalingRatio
                    Repeater {
                        model: [[false, "desktop_trace_atlas_top_trackers_by_trackers", "traceAtlasByTrackers"],
                                [true, "desktop_trace_atlas_top_trackers_by_sites", "traceAtlasBySites"]]
                        delegate: Text {
                            objectName: modelData[2]
                            readonly property bool active: traceAtlasWindow.topTrackersListShowsSites === modelData[0]
                            text: qsTranslate("protection-log-window", modelData[1])
                            // The chosen view in colour and bold; an underline would read as a link.
                            color: active ? JV.BrandV2.Secondary : JV.White
                            opacity: active ? 1.0 : 0.7
                            font.bold: active
                            font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                            MouseArea {
                                anchors.fill: parent
                                onClicked: {
                                    traceAtlasWindow.topTrackersListShowsSites = modelData[0];
                                    traceAtlasWindow.highlightedTopRow = -1;
                                    traceAtlasWindow.rebuildTopList();
                                }
                            }
                        }
                    }
                }
                Column {
                    objectName: "traceAtlasTopList"
                    y: 64 * pScalingRatio
                    width: parent.width
                    Repeater {
                        model: traceAtlasWindow.topListRows
                        delegate: Rectangle {
                            objectName: "traceAtlasTopRow_" + index
                            width: parent.width
                            height: 16 * pScalingRatio
                            color: traceAtlasWindow.highlightedTopRow === index ? "#7F006699" : JV.Transparent
                            Text {
                                objectName: "traceAtlasTopRowName_" + index
                                text: (index + 1) + "  " + (modelData.url !== "" ? modelData.url : "-")
                                width: parent.width - 40 * pScalingRatio
                                elide: Text.ElideRight
                                color: JV.White
                                font.pixelSize: JV.labelTinyPixelSize * pFontScalingRatio
                            }
                            Text {
                                objectName: "traceAtlasTopRowCount_" + index
                                anchors.right: parent.right
                                text: modelData.url === "" ? "-" : (modelData.counter === 0 ? "1" : String(modelData.counter))
                                color: JV.White
                                font.pixelSize: JV.labelTinyPixelSize * pFontScalingRatio
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: modelData.url !== ""
                                onClicked: {
                                    graphHost.graph.selectNodeWithName(modelData.url,
                                        traceAtlasWindow.topTrackersListShowsSites ? JV.HLXTrackerViewNodeType.TypeSite
                                                                                   : JV.HLXTrackerViewNodeType.TypeTracker);
                                    traceAtlasWindow.highlightedTopRow = index;
                                }
                            }
                        }
                    }
                }
            }

            // Details of the selected node.
            Rectangle {
                objectName: "traceAtlasDetails"
                visible: traceAtlasWindow.sidePanelVisible && traceAtlasWindow.selectedSiteInfo["hasInfo"]
                width: parent.width
                height: details.height + 16 * pScalingRatio
                radius: 4 * pScalingRatio
                color: {
                    var c = traceAtlasWindow.selectedSiteInfo["nodeColor"];
                    return typeof c === "number" ? Qt.rgba(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255, 1) : c;
                }
                readonly property int kind: traceAtlasWindow.selectedSiteInfo["nodeType"]
                readonly property bool unknownSite: kind === JV.HLXTrackerViewNodeType.TypeSite
                                                    && traceAtlasWindow.selectedSiteInfo["nodeName"] === JV.PROTECTION_LOG_UNKOWN_SITE_DOMAIN
                Column {
                    id: details
                    x: 8 * pScalingRatio
                    y: 8 * pScalingRatio
                    width: parent.width - 16 * pScalingRatio
                    spacing: 4 * pScalingRatio
                    Text {
                        text: parent.parent.kind === JV.HLXTrackerViewNodeType.TypeTracker ? qsTr("desktop_trace_atlas_selected_node_tracker")
                              : parent.parent.kind === JV.HLXTrackerViewNodeType.TypeUnsafe ? qsTr("desktop_trace_atlas_selected_node_unsafe")
                              : qsTr("desktop_trace_atlas_selected_node_site")
                        color: JV.White
                        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                    }
                    Text {
                        objectName: "traceAtlasDetailsName"
                        width: parent.width
                        text: parent.parent.unknownSite ? qsTr("tracking_protection_log_graph_unknown_referer_details_title")
                                                        : traceAtlasWindow.selectedSiteInfo["nodeName"]
                        color: JV.White
                        font.bold: true
                        elide: Text.ElideRight
                        font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                    }
                    Text {
                        objectName: "traceAtlasReport"
                        visible: parent.parent.kind !== JV.HLXTrackerViewNodeType.TypeSite
                        text: qsTr("desktop_trace_atlas_report_false_positive")
                        textFormat: Text.StyledText
                        font.italic: true
                        color: JV.White
                        linkColor: JV.White
                        font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                        onLinkActivated: traceAtlasWindow.reportFalsePositive()
                    }
                    Item {
                        width: parent.width
                        height: attempts.height
                        Text {
                            id: attempts
                            objectName: "traceAtlasDetailsAttempts"
                            width: parent.width - (attemptsCount.visible ? attemptsCount.width + 8 : 0)
                            wrapMode: Text.WordWrap
                            color: JV.White
                            font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                            text: details.parent.unknownSite
                                  ? qsTr("tracking_protection_log_graph_unknown_referer_details_text", "", traceAtlasWindow.selectedSiteInfo["trackingAttemptsCount"])
                                    .replace("%1", traceAtlasWindow.selectedSiteInfo["trackingAttemptsCount"])
                                  : details.parent.kind === JV.HLXTrackerViewNodeType.TypeTracker ? qsTr("desktop_trace_atlas_blocked_tracking_attempts_tracker")
                                  : details.parent.kind === JV.HLXTrackerViewNodeType.TypeUnsafe ? qsTr("desktop_trace_atlas_blocked_tracking_attempts_unsafe")
                                  : qsTr("desktop_trace_atlas_blocked_tracking_attempts_site")
                        }
                        Text {
                            id: attemptsCount
                            visible: !details.parent.unknownSite
                            anchors.right: parent.right
                            text: traceAtlasWindow.selectedSiteInfo["trackingAttemptsCount"]
                            color: JV.White
                            font.bold: true
                            font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
                        }
                    }
                    Repeater {
                        model: traceAtlasWindow.selectedSiteTrackersInfo
                        delegate: Item {
                            width: details.width
                            height: 16 * pScalingRatio
                            Text {
                                text: modelData.name
                                width: parent.width - 40 * pScalingRatio
                                elide: Text.ElideRight
                                color: JV.White
                                font.pixelSize: JV.labelTinyPixelSize * pFontScalingRatio
                            }
                            Text {
                                anchors.right: parent.right
                                text: modelData.count === 0 ? "1" : String(modelData.count)
                                color: JV.White
                                font.pixelSize: JV.labelTinyPixelSize * pFontScalingRatio
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: shareLoader
        anchors.fill: parent
        active: false
        sourceComponent: HLXShareProtLog {
            productPageUrl: traceAtlasWindow.productPageUrl
            sharedPictureUrl: traceAtlasWindow.sharedPictureUrl
            facebookAppId: traceAtlasWindow.facebookAppId
            onClosed: shareLoader.active = false
        }
    }
    Loader {
        id: clearDialogLoader
        anchors.fill: parent
        active: false
        sourceComponent: HLXProtLogClearDialog {
            onConfirmed: {
                traceAtlasWindow.resetGraph();
                appWindow.buttonClicked("protectionLogClear");
            }
            onClosed: clearDialogLoader.active = false
        }
    }
}
