import QtQuick 2.9
import Ostra 1.0

// The protection-log page's use of the graph: one view filling the page, fed entry by entry,
// and a click handler that selects the clicked node again as the page's details panel does.
Item {
    id: page
    width: 400
    height: 300
    property int clicks: 0
    property int selections: 0
    property string clickedName: ""
    property int clickedType: -1

    HLXTrackersView {
        id: trackers
        objectName: "trackers"
        // Not at the page's origin: the item's own place survives the device-pixel scaling.
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.topMargin: 10
        onNodeClicked: {
            page.clicks += 1
            page.clickedName = nodeName
            page.clickedType = nodeType
            trackers.selectNodeWithName(nodeName, nodeType)
            page.selections += 1
        }
    }

    // Walks a protection-log document as the page does; answers what the page reads back.
    function populate(log) {
        var referers = log.referers || []
        function siteOf(index) {
            var site = referers[parseInt(index)]
            return site ? site : "Unknown"
        }
        var blocks = log.trackingBlocks || {}
        for (var tracker in blocks)
            for (var i in blocks[tracker])
                trackers.addTracker(siteOf(i), tracker, blocks[tracker][i][0], 0, false)
        var cookies = log.trackingCookies || {}
        for (var cookieTracker in cookies)
            for (var j in cookies[cookieTracker])
                trackers.addTracker(siteOf(j), cookieTracker, 0, cookies[cookieTracker][j][0], false)
        var unsafe = log.unsafeBlocks || {}
        for (var host in unsafe)
            for (var k in unsafe[host])
                trackers.addUnsafeSite(host, unsafe[host][k][0] === 0 ? 1 : unsafe[host][k][0], false)
        return {
            "share": trackers.getHumanReadableTextStats(),
            "stats5": trackers.getTrackingStatistics(5),
            "stats0": trackers.getTrackingStatistics(0),
            "statsNegative": trackers.getTrackingStatistics(-5),
            "stats1": trackers.getTrackingStatistics(1)
        }
    }
}
