import QtQuick 2.9
import QtGraphicalEffects 1.0
import "../jv.js" as JV

// A round graph button; drawn at half opacity while pressed.
Item {
    id: button
    property string iconSource: ""
    property bool grayOverlayVisible: true
    signal pressed()
    signal released()
    signal canceled()

    width: 30 * pScalingRatio
    height: 30 * pScalingRatio
    opacity: mouse.pressed ? 0.5 : 1.0
    Image {
        id: icon
        anchors.fill: parent
        anchors.margins: 4 * pScalingRatio
        source: button.iconSource
        visible: !button.grayOverlayVisible
    }
    ColorOverlay {
        anchors.fill: icon
        source: icon
        color: JV.Gray.Hue2
        visible: button.grayOverlayVisible
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onPressed: button.pressed()
        onReleased: button.released()
        onCanceled: button.canceled()
    }
}
