import QtQuick 2.9
import Ostra 1.0

// The locations screen's globe as the screen sets it up: 500 x 500, the screen's colours.
Item {
    width: 500
    height: 500
    HLXGlobeView {
        id: globe
        objectName: "LocationsWindowGlobe3D"
        anchors.fill: parent
        Component.onCompleted: {
            globe.globeBackgroundColor = Qt.rgba(0, 0, 0, 0)
            globe.globeForegroundColor = Qt.rgba(1, 1, 1, 1)
            globe.globeBorderColor = Qt.rgba(1, 1, 1, 0.25)
            globe.globeBorderWidth = 0.75
        }
    }
}
