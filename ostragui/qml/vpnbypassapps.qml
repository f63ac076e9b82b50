import QtQuick 2.9
import "jv.js" as JV

// Stand-in until the screen lands: the page protocol only.
Item {
    id: page
    objectName: "vpnBypassAppsPage"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}
}
