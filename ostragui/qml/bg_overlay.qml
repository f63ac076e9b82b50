import QtQuick 2.9
import QtGraphicalEffects 1.0
import "jv.js" as JV

// Three faint discs centred on the page's right edge.
Item {
    id: overlay
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    Repeater {
        model: [520, 700, 1000]
        Item {
            width: modelData * pScalingRatio
            height: width
            x: overlay.width - width / 2
            y: (overlay.height - height) / 2
            opacity: 0.03
            Rectangle { id: disc; anchors.fill: parent; radius: width / 2; color: JV.White; visible: false }
            LinearGradient {
                id: mask
                anchors.fill: parent
                visible: false
                start: Qt.point(0, 0)
                end: Qt.point(width, 0)
                gradient: Gradient {
                    GradientStop { position: 0.0; color: JV.WhiteTransparent }
                    GradientStop { position: 0.4; color: JV.Black }
                    GradientStop { position: 0.6; color: JV.Black }
                    GradientStop { position: 1.0; color: JV.WhiteTransparent }
                }
            }
            OpacityMask { anchors.fill: parent; source: disc; maskSource: mask }
        }
    }
}
