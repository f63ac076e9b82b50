import QtQuick 2.9
import QtQuick.Controls 2.2
import QtQml.Models 2.12
import "controls"
import "jv.js" as JV

// The applications that bypass the tunnel, in one management session: shown, added, then
// confirmed. Leaving the page without a commit cancels the session, exactly once.
Item {
    id: page
    objectName: "VpnBypassAppsWindow"
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)

    // The window's minimise and close buttons sit on this page's dark header band.
    readonly property bool windowButtonsOnDarkHeader: true
    readonly property real cellWidth: 260 * pScalingRatio
    readonly property real cellHeight: 60 * pScalingRatio
    readonly property int cellsPerRow: 3
    readonly property real buttonAreaHeight: 60 * pScalingRatio
    property bool bypassListVisible: false
    property bool fileListVisible: false
    property bool knownListVisible: false
    property bool warningVisible: false
    property bool loadingVisible: false
    property bool showAllFilebrowserBypassApps: false
    property bool confirmedBypassChanges: false
    property bool sessionEnded: false

    readonly property int onlyBypassCount: pOnlyBypassAppsList ? pOnlyBypassAppsList.bypassEnabledCount : 0
    readonly property int fileBrowserCount: pFileBrowserBypassAppsList ? pFileBrowserBypassAppsList.count : 0
    readonly property int knownCount: pKnownAppsList ? pKnownAppsList.count : 0

    // Chosen once, when the page is made.
    Component.onCompleted: state = (onlyBypassCount > 0 ? "SHOW_CURRENT_BYPASS_APPS" : "ADD_BYPASS_APPS")

    function viewActivated() { confirmedBypassChanges = false; }

    function viewDeactivated() {
        if (state === "ADD_BYPASS_APPS") {
            knownListTimer.stop();
            knownListVisible = false;
        }
        if (!confirmedBypassChanges && !sessionEnded) {
            sessionEnded = true;
            vpnBypassAppsManagementCanceled();
        }
    }

    function commit() {
        confirmedBypassChanges = true;
        sessionEnded = true;
        vpnBypassAppsManagementCompleted();
        selectionChanged(JV.Pages.Settings);
    }

    function cancel() { selectionChanged(JV.Pages.Settings); }

    function primaryClicked() {
        if (state === "SHOW_CURRENT_BYPASS_APPS")
            state = "ADD_BYPASS_APPS";
        else if (state === "ADD_BYPASS_APPS" && onlyBypassCount > 0)
            state = "SHOW_CURRENT_BYPASS_APPS";
        else
            cancel();
    }

    function secondaryClicked() {
        if (state === "ADD_BYPASS_APPS")
            state = "CONFIRM_BYPASS_APPS";
        else
            commit();
    }

    states: [
        State {
            name: "SHOW_CURRENT_BYPASS_APPS"
            PropertyChanges {
                target: page
                bypassListVisible: true
                fileListVisible: false
                knownListVisible: false
                warningVisible: false
            }
            PropertyChanges { target: heading; text: qsTr("desktop_vpn_bypass_show_current_apps_title") }
            PropertyChanges { target: headingDescription; text: qsTr("desktop_vpn_bypass_show_current_apps_description") }
            PropertyChanges { target: primaryButton; text: qsTr("desktop_vpn_bypass_add_more_applications_button") }
            PropertyChanges { target: secondaryButton; text: qsTr("btn_done") }
        },
        State {
            name: "ADD_BYPASS_APPS"
            PropertyChanges {
                target: page
                bypassListVisible: false
                fileListVisible: true
                warningVisible: false
            }
            PropertyChanges { target: heading; text: qsTr("desktop_vpn_bypass_add_apps_title") }
            PropertyChanges { target: headingDescription; text: qsTr("desktop_vpn_bypass_add_apps_description") }
            PropertyChanges { target: primaryButton; text: qsTr("cancel") }
            PropertyChanges { target: secondaryButton; text: qsTr("btn_done") }
            StateChangeScript { script: knownListTimer.restart() }
        },
        State {
            name: "CONFIRM_BYPASS_APPS"
            PropertyChanges {
                target: page
                bypassListVisible: true
                fileListVisible: false
                knownListVisible: false
                warningVisible: true
            }
            PropertyChanges { target: heading; text: qsTr("desktop_vpn_bypass_confirm_apps_title") }
            PropertyChanges { target: headingDescription; text: qsTr("desktop_vpn_bypass_confirm_apps_description") }
            PropertyChanges { target: primaryButton; text: qsTr("cancel") }
            PropertyChanges { target: secondaryButton; text: qsTr("desktop_vpn_bypass_confirm_applications_button") }
        }
    ]
    onStateChanged: {
        if (state !== "ADD_BYPASS_APPS") {
            knownListTimer.stop();
            knownListVisible = false;
        }
    }

    // The known list's many items would stall the page's fade-in.
    Timer {
        id: knownListTimer
        objectName: "knownListTimer"
        interval: 200
        onTriggered: page.knownListVisible = page.state === "ADD_BYPASS_APPS"
    }

    // Takes the focus from the search field.
    MouseArea {
        anchors.fill: parent
        onClicked: page.forceActiveFocus()
    }

    Rectangle {
        id: titleArea
        objectName: "bypassTitleArea"
        width: parent.width
        height: 82 * pScalingRatio
        color: JV.BrandV2.Primary
        Text {
            id: heading
            objectName: "bypassHeading"
            x: 80 * pScalingRatio
            y: 20 * pScalingRatio
            color: JV.White
            font.capitalization: Font.AllUppercase
            font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
        }
        Text {
            id: headingDescription
            objectName: "bypassDescription"
            x: heading.x
            anchors.top: heading.bottom
            anchors.topMargin: 10 * pScalingRatio
            color: JV.White
            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
        }
    }

    Flickable {
        id: body
        objectName: "bypassBody"
        x: 80 * pScalingRatio
        y: titleArea.height
        width: parent.width - x
        height: parent.height - y - 50 * pScalingRatio
        contentHeight: content.height + 20 * pScalingRatio
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        focus: true
        Keys.onUpPressed: scrollBar.decrease()
        Keys.onDownPressed: scrollBar.increase()
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            objectName: "bypassScrollBar"
            width: 12 * pScalingRatio
            policy: body.contentHeight > body.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            background: Rectangle { color: JV.Gray.Hue4 }
            contentItem: Rectangle {
                implicitWidth: 12 * pScalingRatio
                color: scrollBar.hovered || scrollBar.pressed ? JV.Gray.Hue2 : JV.Gray.Hue3
            }
        }

        Column {
            id: content
            width: body.width - 20 * pScalingRatio

            // The warning box of the confirm state.
            Item {
                visible: page.warningVisible
                width: parent.width
                height: visible ? warningBox.height + 12 * pScalingRatio : 0
                Rectangle {
                    id: warningBox
                    objectName: "bypassWarning"
                    y: 12 * pScalingRatio
                    width: 740 * pScalingRatio
                    height: (warningText.lineCount > 3 ? 64 : 56) * pScalingRatio
                    color: JV.White
                    border.color: JV.Gray.Hue4
                    radius: 4 * pScalingRatio
                    Image {
                        id: warningIcon
                        x: 12 * pScalingRatio
                        anchors.verticalCenter: parent.verticalCenter
                        source: "images/icon_status_yellow.svg"
                        width: 30 * pScalingRatio
                        height: width
                        sourceSize: Qt.size(width, height)
                    }
                    Text {
                        id: warningText
                        anchors.left: warningIcon.right
                        anchors.leftMargin: 12 * pScalingRatio
                        anchors.right: parent.right
                        anchors.rightMargin: 12 * pScalingRatio
                        anchors.verticalCenter: parent.verticalCenter
                        height: parent.height - 8 * pScalingRatio
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("desktop_vpn_bypass_confirm_apps_warning_text")
                        color: JV.Black
                        wrapMode: Text.WordWrap
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 8
                        font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                    }
                }
            }

            // The applications bypassing now.
            Column {
                objectName: "bypassOnlyArea"
                visible: page.bypassListVisible
                width: parent.width
                topPadding: 12 * pScalingRatio
                spacing: 20 * pScalingRatio
                Text {
                    color: JV.Black
                    font.bold: true
                    font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
                    objectName: "bypassOnlyTitle"
                    text: qsTr("desktop_vpn_bypass_only_bypass_apps_list_title").replace("%1", page.onlyBypassCount)
                }
                GridView {
                    id: onlyGrid
                    width: page.cellWidth * page.cellsPerRow
                    height: Math.ceil(count / page.cellsPerRow) * page.cellHeight
                    cellWidth: page.cellWidth
                    cellHeight: page.cellHeight
                    interactive: false
                    objectName: "bypassOnlyGrid"
                    model: page.bypassListVisible && pOnlyBypassAppsList ? pOnlyBypassAppsList : 0
                    delegate: HLXBypassAppGridViewItem {
                        width: page.cellWidth - 10 * pScalingRatio
                        height: page.cellHeight
                        listId: JV.BypassLists.OnlyBypassApps
                        row: index
                        appModel: model
                    }
                }
            }

            // The applications added from program files.
            Item {
                objectName: "bypassFileArea"
                visible: page.fileListVisible
                width: parent.width
                height: visible ? fileGrid.y + fileGrid.height + (page.fileBrowserCount > 3 ? 80 : 50) * pScalingRatio : 0
                readonly property bool toggleShown: page.fileBrowserCount > 3
                Text {
                    color: JV.Black
                    font.bold: true
                    font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
                    id: fileTitle
                    objectName: "bypassFileTitle"
                    y: 12 * pScalingRatio
                    text: qsTr("desktop_vpn_bypass_filebrowser_apps_list_title").replace("%1", page.fileBrowserCount)
                }
                HLXSettingsButton {
                    objectName: "bypassSelectViaFileBrowser"
                    anchors.right: parent.right
                    anchors.rightMargin: 70 * pScalingRatio
                    anchors.verticalCenter: fileTitle.verticalCenter
                    maxWidth: 320
                    minimumTextSize: 11
                    mainColor: JV.White
                    borderColor: JV.BrandV2.Secondary
                    text: qsTr("desktop_vpn_bypass_select_app_via_filebrowser_button")
                    onClicked: showFileSelectionDialog()
                }
                GridView {
                    id: fileGrid
                    width: page.cellWidth * page.cellsPerRow
                    cellWidth: page.cellWidth
                    cellHeight: page.cellHeight
                    interactive: false
                    objectName: "bypassFileGrid"
                    y: fileTitle.y + fileTitle.height + 20 * pScalingRatio
                    model: page.fileListVisible && pFileBrowserBypassAppsList ? pFileBrowserBypassAppsList : 0
                    delegate: HLXBypassAppGridViewItem {
                        width: page.cellWidth - 10 * pScalingRatio
                        height: page.cellHeight
                        listId: JV.BypassLists.FileBrowserApps
                        row: index
                        appModel: model
                    }
                    height: (page.showAllFilebrowserBypassApps ? Math.ceil(count / page.cellsPerRow) : Math.min(1, count)) * page.cellHeight
                    clip: true
                }
                Item {
                    y: fileGrid.y + fileGrid.height + 20 * pScalingRatio
                    width: parent.width - 20 * pScalingRatio
                    height: 30 * pScalingRatio
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.right: parent.parent.toggleShown ? showAllToggle.left : parent.right
                        anchors.rightMargin: parent.parent.toggleShown ? 10 * pScalingRatio : 0
                        height: 1
                        color: JV.Gray.Hue4
                    }
                    Row {
                        id: showAllToggle
                        objectName: "bypassShowAllToggle"
                        visible: parent.parent.toggleShown
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6 * pScalingRatio
                        Text {
                            text: page.showAllFilebrowserBypassApps ? qsTr("desktop_vpn_bypass_filebrowser_apps_list_show_less")
                                                                    : qsTr("desktop_vpn_bypass_filebrowser_apps_list_show_all")
                            color: JV.BrandV2.Secondary
                            font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                        }
                        Image {
                            source: "images/scroll_arrow.svg"
                            width: 14 * pScalingRatio
                            height: width
                            sourceSize: Qt.size(width, height)
                            rotation: page.showAllFilebrowserBypassApps ? 180 : 0
                        }
                    }
                    MouseArea {
                        anchors.fill: showAllToggle
                        enabled: showAllToggle.visible
                        onClicked: page.showAllFilebrowserBypassApps = !page.showAllFilebrowserBypassApps
                    }
                }
            }

            // The known applications with their search.
            Column {
                objectName: "bypassKnownArea"
                visible: page.fileListVisible
                width: parent.width
                spacing: 20 * pScalingRatio
                Text {
                    color: JV.Black
                    font.bold: true
                    font.pixelSize: JV.headerExtraSmallPixelSize * pFontScalingRatio
                    objectName: "bypassKnownTitle"
                    text: qsTr("desktop_vpn_bypass_known_apps_list_title").replace("%1", page.knownCount)
                }
                Rectangle {
                    width: 400 * pScalingRatio
                    height: 30 * pScalingRatio
                    radius: 4 * pScalingRatio
                    border.color: JV.Gray.Hue3
                    color: JV.White
                    Image {
                        x: 10 * pScalingRatio
                        anchors.verticalCenter: parent.verticalCenter
                        source: "images/search.svg"
                        width: 12 * pScalingRatio
                        height: width
                        sourceSize: Qt.size(width, height)
                    }
                    TextInput {
                        id: searchField
                        objectName: "bypassSearchField"
                        x: 30 * pScalingRatio
                        width: parent.width - x - 10 * pScalingRatio
                        anchors.verticalCenter: parent.verticalCenter
                        maximumLength: 20
                        clip: true
                        color: JV.Black
                        font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                    }
                    Text {
                        objectName: "bypassSearchHint"
                        visible: searchField.text === "" && !searchField.activeFocus
                        anchors.fill: searchField
                        verticalAlignment: Text.AlignVCenter
                        text: qsTr("desktop_vpn_bypass_known_apps_search_bar_hint_text")
                        color: JV.Gray.Hue2
                        font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                    }
                }
                Item {
                    width: parent.width
                    height: Math.max(knownGrid.height, loading.visible ? loading.height : 0)
                    Image {
                        id: loading
                        objectName: "bypassKnownLoading"
                        // Turns while the program list is being gathered; an empty result stops it.
                        visible: page.knownCount === 0 && !pKnownAppsDiscoveryFinished
                        source: "images/loading.svg"
                        width: 65 * pScalingRatio
                        height: width
                        sourceSize: Qt.size(width, height)
                        NumberAnimation on rotation {
                            from: 0
                            to: 360
                            duration: 2000
                            loops: Animation.Infinite
                            running: loading.visible
                        }
                    }
                    GridView {
                        id: knownGrid
                        objectName: "bypassKnownGrid"
                        visible: page.knownListVisible
                        width: page.cellWidth * page.cellsPerRow
                        height: visible ? Math.ceil(count / page.cellsPerRow) * page.cellHeight : 0
                        cellWidth: page.cellWidth
                        cellHeight: page.cellHeight
                        interactive: false
                        model: HLXBypassAppsFilterModel {
                            id: knownFilter
                            objectName: "bypassKnownFilter"
                            searchText: searchField.text
                            model: page.knownListVisible && pKnownAppsList ? pKnownAppsList : null
                            delegate: HLXBypassAppGridViewItem {
                                width: page.cellWidth - 10 * pScalingRatio
                                height: page.cellHeight
                                listId: JV.BypassLists.KnownApps
                                row: DelegateModel.itemsIndex
                                appModel: model
                            }
                        }
                    }
                }
            }
        }
    }

    // The buttons; the top of their area fades the list out.
    Rectangle {
        id: buttonArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: page.buttonAreaHeight
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#00ffffff" }
            GradientStop { position: 0.3; color: JV.White }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 40 * pScalingRatio
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16 * pScalingRatio
            HLXSettingsButton {
                id: primaryButton
                objectName: "bypassPrimaryButton"
                horizontalPadding: 20
                mainColor: JV.White
                borderColor: JV.BrandV2.Secondary
                textColor: JV.BrandV2.Secondary
                onClicked: page.primaryClicked()
            }
            HLXSettingsButton {
                id: secondaryButton
                objectName: "bypassSecondaryButton"
                horizontalPadding: 20
                mainColor: JV.BrandV2.Secondary
                borderColor: JV.BrandV2.Secondary
                textColor: JV.White
                onClicked: page.secondaryClicked()
            }
        }
    }
}
