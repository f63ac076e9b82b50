import QtQuick 2.9
import QtGraphicalEffects 1.0
import "../jv.js" as JV

// The large switch: it never changes isOn itself; the page sends the button name and the new
// state comes back through the root property.
Item {
    id: toggle
    property bool isOn: false
    signal clicked()

    width: 90 * pScalingRatio
    height: 52 * pScalingRatio
    readonly property color pillColor: isOn ? JV.BrandV2.SuccessHue2 : JV.Gray.Hue2

    Rectangle {
        id: pill
        objectName: "pill"
        anchors.fill: parent
        radius: 32 * pScalingRatio
        color: toggle.pillColor
    }
    Rectangle {
        id: knob
        objectName: "knob"
        width: toggle.height - 6 * pScalingRatio
        height: width
        radius: width / 2
        y: (toggle.height - height) / 2
        x: toggle.isOn ? toggle.width - width - 3 * pScalingRatio : 3 * pScalingRatio
        color: JV.White
        Behavior on x { NumberAnimation { duration: 150 } }
        layer.enabled: true
        layer.effect: DropShadow {
            color: "#30000000"
            radius: 10
            samples: 16
            horizontalOffset: toggle.isOn ? -1 : 1
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 4
            horizontalAlignment: Text.AlignHCenter
            text: toggle.isOn ? qsTr("on_switch_label") : qsTr("off_switch_label")
            color: toggle.pillColor
            font.pixelSize: JV.buttonMediumTextPixelSize * pFontScalingRatio
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 6
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.clicked()
    }
}
