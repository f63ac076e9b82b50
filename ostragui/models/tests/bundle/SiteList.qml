import QtQuick 2.9

// The locations list as the screen builds it: sections by "group", rows of a hidden group
// collapsed, each row showing its flag.
ListView {
    id: list
    width: 300
    height: 400
    model: siteModel
    section.property: "group"
    section.criteria: ViewSection.FullString
    section.delegate: Rectangle {
        width: list.width
        height: 20
        color: "#202020"
        Text { text: section; color: "white" }
    }
    delegate: Item {
        objectName: "row_" + id
        width: list.width
        height: siteModel.isGroupVisible(group) ? 30 : 0
        visible: height > 0
        Image {
            objectName: "flag_" + id
            x: 0; y: 3; width: 40; height: 24
            source: flagImage
        }
        Text { x: 50; y: 6; text: nameShort }
    }
}
