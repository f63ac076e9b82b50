import QtQuick 2.9

// The bypass-app grid as the settings screen builds it: one cell per app with its icon.
GridView {
    id: grid
    width: 240
    height: 120
    cellWidth: 80
    cellHeight: 60
    model: appsModel
    delegate: Item {
        objectName: "cell_" + appName
        width: 80
        height: 60
        Image {
            objectName: "icon_" + appName
            x: 24; y: 4; width: 32; height: 32
            source: appIcon
        }
        Text { x: 4; y: 40; text: appName }
    }
}
