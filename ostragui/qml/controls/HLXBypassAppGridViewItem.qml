import QtQuick 2.9
import "../jv.js" as JV

// One application in a bypass grid: icon (or initials), name, shortened path or publisher,
// check box and the not-installed mark. Rows without a bypass state are not valid entries.
Item {
    id: item
    property int listId: 0
    property int row: -1
    property var appModel: ({})
    readonly property bool validEntry: appModel.isVpnBypassEnabled !== undefined
    readonly property bool bypassEnabled: validEntry && appModel.isVpnBypassEnabled === true
    readonly property bool installed: appModel.isAppInstalled === undefined || appModel.isAppInstalled === true
    readonly property string appName: validEntry ? (appModel.appName ? appModel.appName : "") : "<invalid app>"
    objectName: "bypassApp_" + listId + "_" + (validEntry ? appModel.uniqueId : row)
    opacity: installed ? 1 : JV.disabledOpacity

    // Up to 64 characters whole; longer ones cut in the middle to exactly 64.
    function shortenExtraInfo(text) {
        if (text.length <= 64)
            return text;
        return text.substring(0, 30) + "..." + text.substring(30 + (text.length - 61));
    }

    function handleItemClicked(onCheckbox) {
        if (!validEntry) {
            console.log("bypass app clicked, not a valid entry, row", row);
            return;
        }
        if (installed || onCheckbox)
            toggleIsVpnBypassApp(listId, row, appModel.uniqueId, bypassEnabled);
        else
            showVpnBypassErrorDialog(qsTr("desktop_bypass_application_not_found_error_title"),
                                     qsTr("desktop_bypass_application_not_found_error_content"));
    }

    Item {
        id: iconArea
        x: 4 * pScalingRatio
        anchors.verticalCenter: parent.verticalCenter
        width: 40 * pScalingRatio
        height: width
        Image {
            id: icon
            anchors.fill: parent
            asynchronous: true
            sourceSize: Qt.size(width, height)
            source: item.validEntry && item.appModel.appIcon ? item.appModel.appIcon : ""
        }
        Rectangle {
            objectName: "bypassAppInitials"
            visible: icon.status !== Image.Ready
            anchors.fill: parent
            radius: width / 2
            color: JV.Transparent
            border.width: 2
            border.color: JV.Gray.Hue2
            Text {
                anchors.centerIn: parent
                text: item.validEntry ? item.appName.substring(0, 2) : "--"
                color: JV.Gray.Hue2
                font.weight: Font.DemiBold
                font.pixelSize: JV.labelMediumSmallPixelSize * pFontScalingRatio
            }
        }
    }
    Column {
        anchors.left: iconArea.right
        anchors.leftMargin: 10 * pScalingRatio
        anchors.right: checkBox.left
        anchors.rightMargin: 8 * pScalingRatio
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "bypassAppName"
            width: parent.width
            text: item.appName
            color: JV.Black
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: JV.labelExtraSmallPixelSize * pFontScalingRatio
        }
        Text {
            objectName: "bypassAppExtraInfo"
            width: parent.width
            text: item.validEntry ? item.shortenExtraInfo(item.appModel.extraAppInfo ? item.appModel.extraAppInfo : "") : "---"
            color: JV.Gray.Hue2
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: JV.labelTinyPixelSize * pFontScalingRatio
        }
    }
    Rectangle {
        id: notInstalledMark
        objectName: "bypassAppNotInstalled"
        visible: !item.installed
        width: 16 * pScalingRatio
        height: width
        radius: width / 2
        color: JV.White
        border.width: 1
        border.color: JV.BrandV2.Secondary
        anchors.right: checkBox.left
        anchors.rightMargin: 6 * pScalingRatio
        anchors.verticalCenter: parent.verticalCenter
        Text {
            anchors.centerIn: parent
            text: "i"
            color: JV.BrandV2.Secondary
            font.bold: true
            font.pixelSize: 11 * pFontScalingRatio
        }
    }
    MouseArea {
        objectName: "bypassAppBody"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: item.handleItemClicked(false)
    }
    Rectangle {
        id: checkBox
        objectName: "bypassAppCheckBox"
        width: 16 * pScalingRatio
        height: width
        radius: 3 * pScalingRatio
        anchors.right: parent.right
        anchors.rightMargin: 12 * pScalingRatio
        anchors.verticalCenter: parent.verticalCenter
        color: item.bypassEnabled ? JV.BrandV2.Secondary : JV.White
        border.width: item.bypassEnabled ? 0 : 1
        border.color: JV.Gray.Hue3
        Image {
            anchors.fill: parent
            visible: item.bypassEnabled
            source: "../images/setting_on.png"
            sourceSize: Qt.size(width, height)
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6 * pScalingRatio
            cursorShape: Qt.PointingHandCursor
            onClicked: item.handleItemClicked(true)
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: JV.Gray.Hue4
    }
}
