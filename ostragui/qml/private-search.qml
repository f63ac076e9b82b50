import QtQuick 2.9
import "controls"
import "jv.js" as JV

// Private search: what it is and a button to the explanation page.
Item {
    id: page
    objectName: "PrivateSearchWindow"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    Loader { anchors.fill: parent; source: "bg_overlay.qml" }

    Text {
        id: title
        objectName: "pageTitle"
        x: 80 * pScalingRatio
        y: 42 * pScalingRatio - height
        text: qsTr("desktop_private_search_page_title").toUpperCase()
        color: JV.White
        font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
    }
    Rectangle {
        x: title.x
        y: JV.pageTitleTopMargin * pScalingRatio
        width: 164 * pScalingRatio
        height: 1
        color: JV.White
    }
    Column {
        x: title.x
        y: 100 * pScalingRatio
        width: 600 * pScalingRatio
        spacing: 20 * pScalingRatio
        Text {
            width: parent.width
            text: qsTr("desktop_private_search_page_header")
            textFormat: Text.RichText
            wrapMode: Text.WordWrap
            color: JV.White
            font.weight: Font.DemiBold
            font.pixelSize: JV.headerSmallPixelSize * pFontScalingRatio
        }
        Text {
            width: parent.width
            height: 300 * pScalingRatio
            text: qsTr("desktop_private_search_page_explanation")
            wrapMode: Text.WordWrap
            color: JV.White
            fontSizeMode: Text.VerticalFit
            minimumPixelSize: 8
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
        HLXButton {
            objectName: "privateSearchShowMeHow"
            isPrimary: true
            text: qsTr("desktop_private_search_page_show_me_how")
            onClicked: page.buttonClicked("privateSearchShowMeHow")
        }
    }
}
