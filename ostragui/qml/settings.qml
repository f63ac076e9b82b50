import QtQuick 2.9
import QtQuick.Controls 2.2
import "controls"
import "jv.js" as JV

// Start-up and connection switches, the kill switch, trusted networks, the protocol, the
// bypass apps, the language and the usage-data consent. Every switch goes through the shell's
// dispatcher; the controller writes the state back.
Item {
    id: page
    objectName: "SettingsWindow"
    // The script import does not reach inline components; they read it from here.
    readonly property var jv: JV
    width: JV.mainAreaContentWidth * pScalingRatio
    height: JV.mainAreaContentHeight * pScalingRatio
    signal buttonClicked(string button)
    function viewActivated() {}
    function viewDeactivated() {}

    readonly property real firstColumnWidth: 520
    readonly property real secondColumnWidth: 260
    readonly property real smallItemHeight: 24
    readonly property real itemHeight: 30
    readonly property real headerHeight: 30
    readonly property real languageListWidth: 220
    readonly property int descriptionLines: pVpnBypassFeatureSupported ? 3 : 4
    readonly property int bypassEnabledCount: pOnlyBypassAppsList && pOnlyBypassAppsList.bypassEnabledCount !== undefined
                                              ? pOnlyBypassAppsList.bypassEnabledCount : 0
    readonly property var languages: [
        ["český", "cs"], ["Dansk", "da"], ["Deutsch", "de"], ["English", "en"], ["español", "es"], ["suomi", "fi"],
        ["Français", "fr"], ["Français Canadien", "fr_CA"], ["Magyar", "hu"], ["Italiano", "it"], ["日本語", "ja"],
        ["한국어(대한민국)", "ko"], ["Norsk", "nb"], ["Nederlands", "nl"], ["Polski", "pl"], ["Português", "pt"],
        ["Português brasileiro", "pt_BR"], ["Русский", "ru"], ["Svenska", "sv"], ["繁體中文(香港)", "zh_HK"]
    ]

    function formatTextToSettingsViewStyle(text) {
        return text.length > 0 && text.charAt(text.length - 1) === "." ? text.substring(0, text.length - 1) : text;
    }

    function languageIndexOf(code) {
        for (var i = 0; i < languages.length; ++i) {
            if (languages[i][1] === code)
                return i;
        }
        return -1;
    }

    // One check row: a 16-pixel box and its label; the click goes to the page.
    component CheckRow: Item {
        id: checkRow
        property bool checked: false
        property string label: ""
        property bool richLabel: false
        signal clicked()
        signal linkActivated(string link)
        width: page.firstColumnWidth * pScalingRatio
        height: Math.max(page.smallItemHeight * pScalingRatio, labelText.implicitHeight)
        opacity: enabled ? 1 : page.jv.disabledOpacity
        Rectangle {
            id: box
            objectName: checkRow.objectName + "Box"
            y: 2 * pScalingRatio
            width: 16 * pScalingRatio
            height: width
            radius: 3 * pScalingRatio
            color: checkRow.checked ? page.jv.BrandV2.Success : page.jv.White
            Image {
                anchors.fill: parent
                visible: checkRow.checked
                source: "images/setting_on.png"
                sourceSize: Qt.size(width, height)
            }
        }
        Text {
            id: labelText
            objectName: checkRow.objectName + "Label"
            x: box.width + 12 * pScalingRatio
            width: parent.width - x
            text: checkRow.label
            textFormat: checkRow.richLabel ? Text.StyledText : Text.PlainText
            color: page.jv.White
            linkColor: linkMouse.containsMouse && hoveredLink !== "" ? page.jv.WhiteTransparent : page.jv.White
            wrapMode: Text.WordWrap
            font.pixelSize: page.jv.labelSmallPixelSize * pFontScalingRatio
            onLinkActivated: checkRow.linkActivated(link)
        }
        MouseArea {
            id: linkMouse
            anchors.fill: parent
            hoverEnabled: true
            enabled: checkRow.enabled
            cursorShape: labelText.hoveredLink !== "" || checkRow.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                var link = labelText.linkAt(mouse.x - labelText.x, mouse.y - labelText.y);
                if (link !== "")
                    checkRow.linkActivated(link);
                else
                    checkRow.clicked();
            }
        }
    }

    component Header: Text {
        height: page.headerHeight * pScalingRatio
        verticalAlignment: Text.AlignVCenter
        color: page.jv.White
        font.bold: true
        font.pixelSize: page.jv.headerExtraSmallPixelSize * pFontScalingRatio
        elide: Text.ElideRight
    }

    component Description: Text {
        width: page.firstColumnWidth * pScalingRatio
        color: page.jv.White
        wrapMode: Text.WordWrap
        maximumLineCount: page.descriptionLines
        elide: Text.ElideRight
        font.pixelSize: page.jv.labelSmallPixelSize * pFontScalingRatio
        fontSizeMode: Text.VerticalFit
        minimumPixelSize: page.jv.labelExtraSmallPixelSize * pFontScalingRatio
        // Re-laid out when the line limit changes with the bypass section.
        height: Math.min(implicitHeight, (page.descriptionLines * 1.4 * page.jv.labelSmallPixelSize + 4) * pFontScalingRatio)
    }

    component Rule: Rectangle {
        width: page.firstColumnWidth * pScalingRatio
        height: 1
        color: page.jv.White
        opacity: 0.4
    }

    Text {
        objectName: "settingsTitle"
        x: 80 * pScalingRatio
        y: 42 * pScalingRatio - height
        text: qsTr("action_settings").toUpperCase()
        color: JV.White
        font.bold: true
        font.pixelSize: JV.headerMediumPixelSize * pFontScalingRatio
    }
    Rectangle {
        x: 80 * pScalingRatio
        y: JV.pageTitleTopMargin * pScalingRatio
        width: page.firstColumnWidth * pScalingRatio
        height: 2 * pScalingRatio
        color: JV.White
    }

    Column {
        id: firstColumn
        objectName: "settingsFirstColumn"
        x: 80 * pScalingRatio
        y: 98 * pScalingRatio
        width: page.firstColumnWidth * pScalingRatio
        spacing: 6 * pScalingRatio

        Header {
            objectName: "settingsConnectionHeader"
            width: parent.width
            text: qsTr("desktop_settings_header")
        }
        CheckRow {
            objectName: "settingsStartAtLogon"
            checked: pLaunchVelmoraAtStartupEnabled
            label: qsTr("desktop_settings_velmora_starts_automatically")
            onClicked: {
                page.buttonClicked("launchVelmoraAtStartup");
                if (!pLaunchVelmoraAtStartupEnabled && pConnectVelmoraWhenStartedEnabled)
                    page.buttonClicked("connectVelmoraWhenStarted");
            }
        }
        CheckRow {
            objectName: "settingsAutoConnect"
            checked: pConnectVelmoraWhenStartedEnabled
            enabled: pLaunchVelmoraAtStartupEnabled
            label: qsTr("desktop_settings_velmora_connects_automatically")
            onClicked: page.buttonClicked("connectVelmoraWhenStarted")
        }
        CheckRow {
            objectName: "settingsNotifications"
            checked: pNotificationsEnabled
            label: qsTr("desktop_settings_notifications_enabled")
            onClicked: page.buttonClicked("notificationsEnabled")
        }
        CheckRow {
            objectName: "settingsKillSwitch"
            checked: pKillswitchEnabled
            label: qsTr("desktop_settings_column_layout_killswitch_description")
            onClicked: page.buttonClicked("killswitchEnabled")
        }

        // Trusted networks only matter to the kill switch.
        Rule { opacity: pKillswitchEnabled ? 0.4 : 0.4 * JV.disabledOpacity }
        Item {
            width: parent.width
            height: page.headerHeight * pScalingRatio
            Header {
                width: parent.width - trustedButton.width
                text: qsTr("desktop_settings_column_layout_trusted_networks_title")
            }
            HLXSettingsButton {
                id: trustedButton
                objectName: "settingsTrustedNetworksButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: pKillswitchEnabled
                text: qsTr("desktop_settings_column_layout_trusted_networks_button")
                onClicked: page.buttonClicked("showTrustedNetworks")
            }
        }
        Description {
            objectName: "settingsTrustedNetworksDescription"
            opacity: pKillswitchEnabled ? 1 : JV.disabledOpacity
            text: pKillswitchEnabled ? qsTr("desktop_settings_column_layout_trusted_networks_description_enabled")
                                     : qsTr("desktop_settings_column_layout_trusted_networks_description_disabled")
        }

        Column {
            objectName: "settingsProtocolSection"
            visible: pSupportedProtocolsAmount > 1
            width: parent.width
            spacing: parent.spacing
            Rule {}
            Item {
                width: parent.width
                height: page.headerHeight * pScalingRatio
                Header {
                    width: parent.width - protocolButton.width
                    text: qsTr("desktop_settings_column_layout_vpn_protocol_title")
                }
                HLXSettingsButton {
                    id: protocolButton
                    objectName: "settingsProtocolButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("desktop_settings_column_layout_vpn_protocol_button")
                    onClicked: page.buttonClicked("showProtocolDialog")
                }
            }
            Description {
                objectName: "settingsCurrentProtocol"
                text: {
                    if (!pSupportedProtocolsList || pCurrentProtocolIndex < 0)
                        return "";
                    var row = pSupportedProtocolsList.get(pCurrentProtocolIndex);
                    return row.protocolName + " - " + row.protocolDetails;
                }
            }
        }

        Column {
            objectName: "settingsBypassSection"
            visible: pVpnBypassFeatureSupported
            width: parent.width
            spacing: parent.spacing
            Rule {}
            Item {
                width: parent.width
                height: page.headerHeight * pScalingRatio
                Header {
                    objectName: "settingsBypassTitle"
                    width: parent.width - bypassButton.width
                    text: qsTr("desktop_settings_column_layout_vpn_bypass_title").replace("%1", page.bypassEnabledCount)
                }
                HLXSettingsButton {
                    id: bypassButton
                    objectName: "settingsBypassButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("desktop_settings_column_layout_vpn_bypass_button")
                    onClicked: page.buttonClicked("showVpnBypassAppsView")
                }
            }
            Description { text: qsTr("desktop_settings_column_layout_vpn_bypass_description") }
        }
    }

    Column {
        id: secondColumn
        objectName: "settingsSecondColumn"
        x: firstColumn.x + firstColumn.width + 20 * pScalingRatio
        y: 98 * pScalingRatio
        width: page.secondColumnWidth * pScalingRatio
        spacing: 10 * pScalingRatio
        // The open language list covers what lies under it.
        z: 2

        Header {
            objectName: "settingsLanguageHeader"
            width: parent.width
            text: qsTr("desktop_language_settings_header")
        }
        Item {
            width: parent.width
            height: 42 * pScalingRatio
            z: 2
            Rectangle {
                id: languageBox
                objectName: "settingsLanguageBox"
                x: 20 * pScalingRatio
                width: page.languageListWidth * pScalingRatio
                height: 42 * pScalingRatio
                color: JV.BrandV2.Primary
                border.width: 1
                border.color: JV.White
                radius: 6 * pScalingRatio
                property int currentIndex: page.languageIndexOf(pCurrentLanguage)
                property bool open: false
                Text {
                    objectName: "settingsLanguageCurrent"
                    x: 12 * pScalingRatio
                    width: parent.width - 40 * pScalingRatio
                    anchors.verticalCenter: parent.verticalCenter
                    text: languageBox.currentIndex >= 0 ? page.languages[languageBox.currentIndex][0] : ""
                    color: JV.White
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                }
                Image {
                    source: "images/scroll_arrow.svg"
                    width: 14 * pScalingRatio
                    height: width
                    sourceSize: Qt.size(width, height)
                    rotation: languageBox.open ? 180 : 0
                    anchors.right: parent.right
                    anchors.rightMargin: 12 * pScalingRatio
                    anchors.verticalCenter: parent.verticalCenter
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: languageBox.open = !languageBox.open
                }
                Rectangle {
                    objectName: "settingsLanguageList"
                    visible: languageBox.open
                    anchors.top: parent.bottom
                    width: parent.width
                    height: 200 * pScalingRatio
                    color: JV.BrandV2.Primary
                    border.width: 1
                    border.color: JV.White
                    ListView {
                        id: languageList
                        anchors.fill: parent
                        anchors.margins: 1
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        model: page.languages
                        ScrollBar.vertical: ScrollBar {
                            policy: ScrollBar.AlwaysOn
                            width: 8 * pScalingRatio
                            background: Rectangle { color: JV.ScrollbarBackground; radius: width / 2 }
                            contentItem: Rectangle { implicitWidth: 8 * pScalingRatio; color: JV.Scrollbar; radius: width / 2 }
                        }
                        delegate: Item {
                            objectName: "settingsLanguage_" + modelData[1]
                            width: languageList.width
                            height: 36 * pScalingRatio
                            opacity: entryMouse.containsMouse ? JV.hoverOpacity : 1
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: JV.Gray.Hue4
                                opacity: 0.3
                            }
                            Text {
                                x: 12 * pScalingRatio
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData[0]
                                color: JV.White
                                font.bold: entryMouse.pressed
                                font.pixelSize: JV.labelSmallPixelSize * pFontScalingRatio
                            }
                            MouseArea {
                                id: entryMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: {
                                    languageBox.open = false;
                                    if (index === languageBox.currentIndex)
                                        return;
                                    languageBox.currentIndex = index;
                                    onLanguageChanged(modelData[1]);
                                }
                            }
                        }
                    }
                }
            }
        }

        Column {
            objectName: "settingsImproveSection"
            visible: pImproveServiceVisible
            width: parent.width
            spacing: 6 * pScalingRatio
            Header {
                width: parent.width
                text: qsTr("desktop_settings_improve_service")
                wrapMode: Text.WordWrap
            }
            CheckRow {
                objectName: "settingsImproveService"
                width: parent.width
                checked: pImproveServiceEnabled
                richLabel: true
                label: page.formatTextToSettingsViewStyle(
                           qsTr("settings_usagedata_text_with_link").replace("%1", pPrivacyUrl))
                onClicked: page.buttonClicked("improveService")
                onLinkActivated: Qt.openUrlExternally(link)
            }
        }
    }
}
