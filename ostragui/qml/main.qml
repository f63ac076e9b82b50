import QtQuick 2.9
import QtQuick.Controls 2.2
import QtGraphicalEffects 1.0
import QtQuick.Window 2.2
import Qt.labs.platform 1.0 as Platform
import "controls"
import "views"
import "jv.js" as JV

// The application window and the only surface between the QML and the controller: the
// controller writes the p-properties, calls the functions below by name and listens to the
// signals; pages and dialogs use the same names.
ApplicationWindow {
    id: appWindow
    objectName: "ApplicationWindows"
    title: qsTr("desktop_main_window_title")
    visible: true
    // Transparent until the controller brings the window to the foreground, so a start
    // minimised to the tray shows no flicker.
    opacity: 0
    width: JV.windowWidth * pScalingRatio
    height: JV.windowHeight * pScalingRatio
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowSystemMenuHint | Qt.WindowCloseButtonHint
           | Qt.WindowMinimizeButtonHint
    color: JV.Transparent
    // Placed where the controller keeps it before it is first shown (the window shows after
    // this handler): its first frame is not drawn in the screen's corner.
    Component.onCompleted: {
        x = Math.max(0, Math.floor((Screen.width - width) / 2));
        y = Math.max(0, Math.floor((Screen.height - height) / 2));
    }

    // ---- written by the controller
    property real pScalingRatio: 1.0
    property real pFontScalingRatio: 1.0
    property string pAppName: ""
    property string pVersion: ""
    property bool pBeta: false
    property bool pCompatibilityModeEnabled: false
    property bool pAllowedAnimations: true
    property bool pOptimizeAnimations: false
    property bool pAppIsMinimized: false
    property bool pTimersAllowed: true
    property string pCurrentLanguage: "en"
    property bool pBrowsingProtectionEnabled: false
    property bool pTrackingProtectionEnabled: false
    property bool pConnectVelmoraWhenStartedEnabled: false
    property bool pLaunchVelmoraAtStartupEnabled: true
    property bool pNotificationsEnabled: true
    property bool pImproveServiceEnabled: true
    property bool pKillswitchEnabled: false
    property string pHarmfulSitesCount: "0"
    property string pTrackingAttemptsCount: "0"
    property string pTrafficCount: "0"
    property bool pOEMModeWelcomeScreenVisible: false
    property bool pTutorialButtonONShown: true
    property bool pTutorialLocationsShown: true
    property string pOperatorId: ""
    property string pOperatorName: ""
    property bool pOperatorCustomizationExists: false
    property bool pOperatorLogoExists: false
    property string pLogoPath: ""
    property string pOperatorSupportPageURL: ""
    property bool pOperatorAlwaysShowManageLink: false
    property string pOperatorPortalURL: ""
    property color pBackgroundMenuColor: JV.Transparent
    property bool pProtectionLogFirstUseTooltipCanBeShown: true
    property bool pProtectionLogTutorialShown: true
    property int pProtectionLogMode: 0
    property int pProtectionLogDuration: 0
    property var pProtectionLogSitesInfo: []
    property string pUpdateCheckedLastTimeStr: ""
    property string pUpdateCheckResultStr: ""
    property bool pUpdateAvailable: false
    property bool pUpdateCheckOngoing: false
    property bool pVpnBypassFeatureSupported: false
    property var pOnlyBypassAppsList
    property var pKnownAppsList
    property bool pKnownAppsDiscoveryFinished: false
    property var pFileBrowserBypassAppsList
    property var pNetworkList
    property var pMenuList
    property var pSiteList
    property int pCurrentSiteIndex: -1
    property string pSelectedSiteId: ""
    property real pSelectedSiteLatitude: 60
    property real pSelectedSiteLongitude: 25
    property string pSelectedSiteFlagId: ""
    property string pSelectedSiteFlagImage: ""
    property string pPrivacyUrl: "https://www.corvalt.example/privacy"
    property string pTosUrl: "https://www.corvalt.example/terms"

    // ---- read by the controller, written here
    property bool pProtectionLogEnabled: false
    property string pProtectionLogDataExportable: "No data available"

    // ---- the window's own state
    property bool pIsWindows: true
    property int pCurrentPage: 0
    property bool pCurrentPageSetOnce: false
    property int pBackPage: 0
    property string pBackPageText: qsTr("desktop_back_back_to_Velmora")
    property string pSource: "home.qml"
    property bool pSourceUsesBlueTheme: true
    property bool pSourceUsesBorder: false
    property bool pHowDoesThisWorkVisible: false
    property color pCloseMinimizeButtonColor: JV.Transparent
    property bool pMainAreaBorderVisible: true
    readonly property bool pUseBackgroundMenuColor: !Qt.colorEqual(pBackgroundMenuColor, "transparent")
    readonly property bool pCorvaltStyle: !pOperatorCustomizationExists
    property color pOperatorBackgroundColor: JV.BrandV2.Primary
    property real pLineHeightScalingRatio: 1.0
    property bool pVpnOn: false
    property bool pVpnConnecting: false
    readonly property bool pVpnConnected: pVpnOn && !pVpnConnecting
    property string pProtectionText: qsTr("protection")
    property string pConnectionStatusText: qsTr("desktop_connection_status_not_connected")
    property var pRecentSiteList
    property int pRecentSitesAmount: 0
    property var pSupportedProtocolsList
    property int pSupportedProtocolsAmount: 0
    property int pCurrentProtocolIndex: -1
    property bool pHasIpsecProtocol: false
    property var pProtectionLogConfig
    property var pProtectionLogData
    property int pProtectionLogBackendNow: 0
    property int pProtectionLogNowUpdateTime: 0
    property int pProtectionLogStartTime: 0
    property int pProtectionLogEndTime: 0
    property bool pProtectionLogFinished: true
    property string pProtectionLogTimeRemainingStr: "00:00"
    property string pProtectionLogLoggingTimeStr: ""
    readonly property bool pShowProtectionLogFirstUseTooltip: pProtectionLogFirstUseTooltipCanBeShown
                                                              && pCurrentPage === JV.Pages.MainPage
    property bool protectionLogWindowVisible: false
    property var protectionLogWindowComponent: null
    property var protectionLogWindow: null
    property bool pImproveServiceVisible: true
    property string pVelmoraCommunityURL: "https://community.corvalt.example/velmora"
    property string pTwitterURL: "https://twitter.example/corvalt"
    property string pHomePageURL: "https://www.corvalt.example/velmora"
    property string pPrivateSearchInfoURL: "https://www.corvalt.example/velmora/private-search"
    property string pFeedbackAddress: "velmora-feedback@corvalt.example"
    property string pBetaFeedbackAddress: "velmora-beta@corvalt.example"
    property string pLicenseFileQT: "Qt_LGPL.txt"
    property string pLicenseFileOpenSSL: "OpenSSL_license.txt"
    property string pLicenseFileOpenVPN: "OpenVPN_license.txt"
    property string pLicenseFileCurl: "curl_license.txt"
    property string pLicenseFileJson: "json_license.txt"
    property string pLicenseFileWintun: "wintun_license.txt"
    property var modalDialog: null
    property var surveyDialog: null
    property var trustedNetworksDialog: null
    property var protocolSelectionDialog: null
    property var motdDialog: null

    // ---- signals the controller connects by name
    signal closeClicked()
    signal exitClicked()
    signal minimizeClicked()
    signal minimizeViaMenuClicked()
    signal appWindowSizeChanged()
    signal startVpn(string siteId)
    signal stopVpn()
    signal browsingProtectionClicked(bool enabled)
    signal trackingProtectionClicked(bool enabled)
    signal connectVelmoraWhenStartedClicked(bool enabled)
    signal launchVelmoraAtStartupClicked(bool enabled)
    signal notificationsEnabledClicked(bool enabled)
    signal improveServiceEnabledClicked(bool enabled)
    signal killswitchEnabledClicked(bool enabled)
    signal siteChanged(string siteId, bool isRecentSite, bool isAutomatic)
    signal sendLogs()
    signal enableDebugLogs()
    signal sendEmail(string mailUri)
    signal newLanguageSelected(string languageId)
    signal openResourceFileInExternalEditor(string filePath)
    signal onViewActivated(string viewID, bool viewChanged)
    signal onApplicationActionInUI(string actionID)
    signal onApplicationActionInUIWithParams(string actionID, var params)
    signal onApplicationActionInUIWithParamsForThisAction(string actionID, var params)
    signal onApplicationActionInUIWithParamsForGivenContext(string actionID, string contextID, var params)
    signal getProtectionLogStatus(bool forced)
    signal changeProtectionLogState(bool enabled)
    signal clearProtectionLog()
    signal exportProtectionGraph()
    signal protectionLogRequested()
    signal protectionLogSiteImageRequested(string siteURL)
    signal oemWelcomeScreenClosed()
    signal tutorialAboutOnButtonShown()
    signal tutorialAboutLocationsShown()
    signal resetCompatibilityMode()
    signal copyToClipboard(string textToCopy)
    signal checkUpdatesFromUI()
    signal updateNow()
    signal manageTrustedNetworks()
    signal toggleIsTrustedNetwork(int modelIndex, string networkId, bool previousWasTrusted)
    signal trustedNetworksManagementCompleted()
    signal manageVpnBypassApps()
    signal toggleIsVpnBypassApp(int listTypeId, int modelIndex, string uniqueId, bool previousWasBypassEnabled)
    signal vpnBypassAppsManagementCompleted()
    signal vpnBypassAppsManagementCanceled()
    signal bypassAppAddedViaFileBrowser(url fileUrl)
    signal vpnProtocolSelected(int modelIndex, int protocolId)
    signal onMotdDialogClose(string uniqueMessageId, bool upgradeRequiredMotdDialog)
    signal protectionLogDataUpdated()

    onWidthChanged: appWindowSizeChanged()

    // Having a handler keeps Qt from aborting on a scene-graph error; the controller recovers.
    onSceneGraphError: console.log("onSceneGraphError(), error:", error, message)

    // ---- page shell
    // id: [file, blue, border, help link, view event, back page, back text key]
    readonly property var pageTable: ({
        0: ["home.qml", true, false, false, "main"],
        1: ["browsing.qml", true, false, true, "protectionsettings:browsing"],
        2: ["tracking.qml", true, false, true, "protectionsettings:antitracking"],
        3: ["private-search.qml", true, false, false, "privatesearch"],
        5: ["protection-log.qml", true, false, false, ""],
        6: ["settings.qml", true, false, false, "settings"],
        8: ["help.qml", true, false, false, "help"],
        9: ["locations.qml", true, false, true, "sitelist"],
        10: ["about.qml", true, false, false, "about", JV.Pages.Help, "desktop_back_back_to_Help"],
        13: ["thirdparty.qml", true, false, false, "thirdparty", JV.Pages.About, "desktop_back_back_to_About"],
        // The bypass page is white with a border.
        14: ["vpnbypassapps.qml", false, true, false, "vpbypass", JV.Pages.Settings, "desktop_back_to_settings"]
    })
    property int lastPageBelowLocations: 0

    function backText(key) {
        switch (key) {
        case "desktop_back_back_to_Help": return qsTr("desktop_back_back_to_Help");
        case "desktop_back_back_to_About": return qsTr("desktop_back_back_to_About");
        case "desktop_back_to_settings": return qsTr("desktop_back_to_settings");
        }
        return qsTr("desktop_back_back_to_Velmora");
    }

    function selectionChanged(page) {
        var changed = page !== pCurrentPage || !pCurrentPageSetOnce;
        var row = pageTable[page];
        if (row === undefined) {
            console.log("selectionChanged(" + page + ") error: page not defined");
            return;
        }
        pCurrentPageSetOnce = true;
        if (changed) {
            pageFadeIn.stop();
            pageFadeOut.stop();
        }
        pSource = row[0];
        pSourceUsesBlueTheme = row[1];
        pSourceUsesBorder = row[2];
        if (page === JV.Pages.Locations) {
            pBackPage = lastPageBelowLocations;
            pBackPageText = qsTr("desktop_back_back_to_Velmora");
        } else if (row.length > 5) {
            pBackPage = row[5];
            pBackPageText = backText(row[6]);
        }
        if (row[4] !== "")
            onViewActivated(row[4], changed);
        if (changed)
            pHowDoesThisWorkVisible = row[3];
        if (page < JV.Pages.Locations)
            lastPageBelowLocations = page;
        pCurrentPage = page;
        refreshSideMenu();
        if (changed)
            pageFadeOut.start();
    }

    function refreshSideMenu() {
        if (pCurrentPage < JV.Pages.Locations) {
            pBackPage = pCurrentPage;
            pBackPageText = qsTr("desktop_back_back_to_Velmora");
            sideLoader.source = "";
            sideLoader.source = "sideview.qml";
        } else {
            sideLoader.source = "";
            sideLoader.source = "back.qml";
        }
    }

    function setIsBlueStyleEnabled(isBlueStyle, useBorder) {
        background.blueStyle = isBlueStyle;
        // A white page whose header band is dark (the bypass page) keeps the white glyphs: dark
        // ones vanish on the band they sit on.
        var darkHeader = pageLoader.item && pageLoader.item.windowButtonsOnDarkHeader === true;
        pCloseMinimizeButtonColor = isBlueStyle || darkHeader ? JV.Transparent : JV.BrandV2Gray.Hue0;
        pMainAreaBorderVisible = useBorder;
    }

    function isLargeScalingEnabled(ratio) { return ratio > 1.2; }
    function getCurrentAppWindowWidth() { return appWindow.width; }
    function getCurrentAppWindowHeight() { return appWindow.height; }
    function getOrigAppWindowWidth() { return JV.windowWidth; }
    function getOrigAppWindowHeight() { return JV.windowHeight; }
    function minimizeAppWindow() { appWindow.showMinimized(); }

    // ---- VPN state
    function vpnStatusChanged(status) {
        if (status === "CONNECTED") {
            pVpnOn = true;
            pVpnConnecting = false;
            pProtectionText = qsTr("protection");
            pConnectionStatusText = qsTr("desktop_connection_status_connected");
        } else if (status === "CONNECTING") {
            // Connecting first, so that pVpnConnected never reads true in between.
            pVpnConnecting = true;
            pVpnOn = true;
            pProtectionText = qsTr("connecting");
            pConnectionStatusText = qsTr("connecting");
        } else {
            pConnectionStatusText = qsTr("desktop_connection_status_not_connected");
            pVpnOn = false;
            pVpnConnecting = false;
            pProtectionText = qsTr("protection");
        }
    }

    function handleSiteChange(isSiteFromRecentList) {
        if (!pSiteList || pCurrentSiteIndex < 0)
            return;
        var row = pSiteList.get(pCurrentSiteIndex);
        siteChanged(row.id, isSiteFromRecentList || row.recent, row.automatic);
        onApplicationActionInUI("sitechoice");
        if (pVpnOn)
            startVpn(row.id);
    }

    function handleProtocolChange(index, protocolId) { vpnProtocolSelected(index, protocolId); }

    function onLanguageChanged(newLanguage) {
        if (newLanguage === pCurrentLanguage)
            return;
        newLanguageSelected(newLanguage);
        var source = pageLoader.source;
        pageLoader.source = "";
        pageLoader.source = source;
        howDoesThisWorkText.text = qsTr("how_does_this_work");
        appWindow.title = qsTr("desktop_main_window_title");
    }

    // ---- button dispatcher
    function toggleSetting(property, signalFunction) {
        appWindow[property] = !appWindow[property];
        signalFunction(appWindow[property]);
    }

    function buttonClicked(button) {
        console.log("button clicked:", button);
        switch (button) {
        case "mainSwitch":
            if (!pVpnOn && pCurrentSiteIndex !== -1) {
                onApplicationActionInUIWithParams("mainswitch", {"protection": "on", "protectionon.reason": "mainswitch"});
                startVpn(pSiteList.get(pCurrentSiteIndex).id);
            } else {
                onApplicationActionInUIWithParams("mainswitch", {"protection": "off", "protectionoff.reason": "mainswitch"});
                stopVpn();
                // The screen answers before the service does.
                vpnStatusChanged("OFF");
            }
            break;
        case "location": selectionChanged(JV.Pages.Locations); break;
        case "about": selectionChanged(JV.Pages.About); break;
        case "thirdparty": selectionChanged(JV.Pages.ThirdParty); break;
        case "trackingPage": selectionChanged(JV.Pages.TrackingProtection); break;
        case "browsingPage": selectionChanged(JV.Pages.BrowsingProtection); break;
        case "showVpnBypassAppsView":
            manageVpnBypassApps();
            selectionChanged(JV.Pages.VpnBypassApps);
            break;
        case "browsing":
            pBrowsingProtectionEnabled = !pBrowsingProtectionEnabled;
            browsingProtectionClicked(pBrowsingProtectionEnabled);
            break;
        case "tracking":
            pTrackingProtectionEnabled = !pTrackingProtectionEnabled;
            trackingProtectionClicked(pTrackingProtectionEnabled);
            if (!pTrackingProtectionEnabled && pProtectionLogEnabled)
                buttonClicked("protectionLogDisabled");
            break;
        case "protectionLogDisabled":
            pProtectionLogEnabled = false;
            pProtectionLogFinished = true;
            changeProtectionLogState(false);
            break;
        case "protectionLogEnabled":
            if (pProtectionLogEnabled)
                pProtectionLogEnabled = false;
            pProtectionLogEnabled = true;
            pProtectionLogFinished = false;
            changeProtectionLogState(true);
            break;
        case "showProtectionLogWindow": showProtectionLogWindow(); break;
        case "protectionLogClear": clearProtectionLog(); break;
        case "exportProtectionGraph": exportProtectionGraph(); break;
        case "launchVelmoraAtStartup": toggleSetting("pLaunchVelmoraAtStartupEnabled", launchVelmoraAtStartupClicked); break;
        case "connectVelmoraWhenStarted": toggleSetting("pConnectVelmoraWhenStartedEnabled", connectVelmoraWhenStartedClicked); break;
        case "notificationsEnabled": toggleSetting("pNotificationsEnabled", notificationsEnabledClicked); break;
        case "improveService": toggleSetting("pImproveServiceEnabled", improveServiceEnabledClicked); break;
        case "killswitchEnabled": toggleSetting("pKillswitchEnabled", killswitchEnabledClicked); break;
        case "site": handleSiteChange(false); break;
        case "useRecentSite": handleSiteChange(true); break;
        case "privacyPolicy": Qt.openUrlExternally(pPrivacyUrl); break;
        case "tos": Qt.openUrlExternally(pTosUrl); break;
        case "qt_license": openResourceFileInExternalEditor(pLicenseFileQT); break;
        case "openssl_license": openResourceFileInExternalEditor(pLicenseFileOpenSSL); break;
        case "libcurl_license": openResourceFileInExternalEditor(pLicenseFileCurl); break;
        case "openvpn_license": openResourceFileInExternalEditor(pLicenseFileOpenVPN); break;
        case "json_license": openResourceFileInExternalEditor(pLicenseFileJson); break;
        case "wintun_license": openResourceFileInExternalEditor(pLicenseFileWintun); break;
        case "send_logs": sendLogs(); break;
        case "privateSearchShowMeHow":
            Qt.openUrlExternally(pPrivateSearchInfoURL);
            onApplicationActionInUI("privatesearch:showmehow");
            break;
        case "feedback":
            sendEmail("mailto:" + (pBeta ? pBetaFeedbackAddress : pFeedbackAddress) + "?subject="
                      + (pBeta ? "Velmora%20feedback%20(Windows)" : "Velmora%20feedback"));
            break;
        case "checkForUpdates": checkUpdatesFromUI(); break;
        case "updateNow": updateNow(); break;
        case "showTrustedNetworks": manageTrustedNetworks(); break;
        case "showProtocolDialog": showVpnProtocolSelectionDialog(); break;
        default:
            console.log("buttonClicked() error: invalid parameter");
        }
    }

    function showProtectionLogWindow() {
        if (protectionLogWindow && protectionLogWindowVisible) {
            for (var i = 0; i < 3; ++i) {
                protectionLogWindow.show();
                protectionLogWindow.raise();
            }
            return;
        }
        protectionLogWindowComponent = Qt.createComponent("protection-log-window.qml");
        if (protectionLogWindowComponent.status !== Component.Ready) {
            console.log("protection-log-window.qml not ready. Error: " + protectionLogWindowComponent.errorString());
            return;
        }
        if (protectionLogWindow)
            protectionLogWindow.destroy();
        protectionLogWindow = protectionLogWindowComponent.createObject(null);
        protectionLogWindow.show();
        if (protectionLogWindow.visible)
            protectionLogWindowVisible = true;
    }

    // ---- protection log
    function localSecondsNow() { return Math.floor(Date.now() / 1000); }

    function setProtectionLogConfig(data) {
        if (!data || Object.keys(data).length === 0)
            return;
        if (data["result"] !== "ok") {
            console.log("setProtectionLogConfig request did not succeed");
            pProtectionLogEnabled = false;
        } else {
            pProtectionLogEnabled = data["enabled"] === "on";
        }
        pProtectionLogConfig = data;
        var now = localSecondsNow();
        if (pProtectionLogEnabled) {
            pProtectionLogNowUpdateTime = now;
            pProtectionLogBackendNow = data["now"];
            pProtectionLogStartTime = data["logStart"];
            pProtectionLogEndTime = data["logEnd"];
        } else {
            pProtectionLogNowUpdateTime = 0;
            pProtectionLogBackendNow = 0;
            pProtectionLogStartTime = 0;
            pProtectionLogEndTime = 0;
        }
        updateProtectionLogTimeRemaining(now);
        if (protectionLogWindow && protectionLogWindowVisible)
            protectionLogWindow.onProtectionLogConfigUpdated();
    }

    function setProtectionLogData(data) {
        pProtectionLogData = data;
        protectionLogDataUpdated();
    }

    // The backend's clock decides when a recording ends: its "now" moved on by the local
    // time passed since it arrived.
    function updateProtectionLogTimeRemaining(localNow) {
        var now = localNow === undefined ? localSecondsNow() : localNow;
        var timeLeft = 0;
        if (pProtectionLogNowUpdateTime !== 0 && pProtectionLogBackendNow !== 0) {
            var backendNow = pProtectionLogBackendNow + (now - pProtectionLogNowUpdateTime);
            timeLeft = pProtectionLogEndTime - backendNow;
        }
        pProtectionLogFinished = timeLeft < 0;
        if (pProtectionLogFinished) {
            pProtectionLogTimeRemainingStr = "00:00";
            pProtectionLogLoggingTimeStr = JV.getLogTimeSpan(pProtectionLogStartTime, pProtectionLogEndTime);
        } else {
            pProtectionLogTimeRemainingStr = JV.makeClockString(timeLeft);
        }
    }

    Timer {
        objectName: "protectionLogCountdown"
        interval: 950
        repeat: true
        running: pProtectionLogEnabled
        onTriggered: updateProtectionLogTimeRemaining()
    }

    // ---- lists from the controller
    function setRecentSiteList(model) {
        pRecentSiteList = model;
        pRecentSitesAmount = model ? model.getItemCount() : 0;
    }

    function setSupportedVpnProtocolsList(model) {
        pSupportedProtocolsList = model;
        pSupportedProtocolsAmount = model ? model.getItemCount() : 0;
        var ipsec = false;
        for (var i = 0; model && i < pSupportedProtocolsAmount; ++i) {
            if (model.get(i).protocolIsIpsec)
                ipsec = true;
        }
        pHasIpsecProtocol = ipsec;
        // A protocol named before its list came is marked now.
        setCurrentVpnProtocol(currentProtocolId);
        if (protocolSelectionDialog)
            showVpnProtocolSelectionDialog();
    }

    property int currentProtocolId: 0
    function setCurrentVpnProtocol(protocolId) {
        currentProtocolId = protocolId;
        pCurrentProtocolIndex = pSupportedProtocolsList ? pSupportedProtocolsList.getItemIndexByProtocolId(protocolId) : -1;
    }

    // ---- dialogs: one live instance per kind
    function replaceDialog(old, file) {
        if (old) {
            old.visible = false;
            // Gone before the next frame.
            old.destroy(1);
        }
        var component = Qt.createComponent("views/" + file);
        if (component.status !== Component.Ready) {
            console.log(file + " not ready. Error: " + component.errorString());
            return null;
        }
        var dialog = component.createObject(appWindow.contentItem);
        dialog.width = appWindow.width;
        dialog.height = appWindow.height;
        return dialog;
    }

    function createModalDialog() {
        modalDialog = replaceDialog(modalDialog, "HLXModalDialog.qml");
        return modalDialog;
    }

    function createMotdDialog() {
        motdDialog = replaceDialog(motdDialog, "HLXMotdDialog.qml");
        return motdDialog;
    }

    function showTrustedNetworksManagementDialog() {
        if (modalDialog) {
            modalDialog.destroy(1);
            modalDialog = null;
        }
        trustedNetworksDialog = replaceDialog(trustedNetworksDialog, "HLXTrustedNetworksDialog.qml");
    }

    function showVpnProtocolSelectionDialog() {
        if (modalDialog) {
            modalDialog.destroy(1);
            modalDialog = null;
        }
        protocolSelectionDialog = replaceDialog(protocolSelectionDialog, "HLXProtocolSelectionDialog.qml");
    }

    function showSurveyPopup() {
        surveyDialog = replaceDialog(surveyDialog, "HLXSurvey.qml");
    }

    function showMotdDialog(messageUniqueId, title, message, url, urlText, isUpgradeRequired) {
        onViewActivated("messagepopup:generic", true);
        var dialog = createMotdDialog();
        if (!dialog)
            return;
        dialog.messageUniqueId = messageUniqueId;
        dialog.title = title;
        dialog.message = message;
        dialog.url = url;
        dialog.urlText = urlText;
        dialog.isUpgradeRequired = isUpgradeRequired;
    }

    function showConflictingVpnActiveDialog(productName) {
        var dialog = createModalDialog();
        if (!dialog)
            return;
        dialog.dialogWidth = 500 * pScalingRatio;
        dialog.dialogHeight = 220 * pScalingRatio;
        dialog.useMinimalButtonWidth = true;
        dialog.useDiscreetTitleText = true;
        dialog.titleText = qsTr("desktop_conflicting_app_detected_title");
        dialog.dialogText = qsTr("desktop_conflicting_app_detected_text").replace("%1", productName);
        dialog.buttonText = qsTr("desktop_conflicting_app_detected_button");
        dialog.show();
    }

    function showVpnBypassErrorDialog(errorTitle, errorText) {
        var dialog = createModalDialog();
        if (!dialog)
            return;
        dialog.dialogWidth = 500 * pScalingRatio;
        dialog.dialogHeight = 260 * pScalingRatio;
        dialog.useDiscreetTitleText = true;
        dialog.titleText = errorTitle;
        dialog.dialogText = errorText;
        dialog.buttonText = qsTr("ok");
        dialog.show();
    }

    function showHowDoesThisWorkDialog() {
        var key = "";
        if (pCurrentPage === JV.Pages.Locations) key = "desktop_locations_how_does_it_work";
        else if (pCurrentPage === JV.Pages.BrowsingProtection) key = "browsing_protection_help";
        else if (pCurrentPage === JV.Pages.TrackingProtection) key = "tracking_protection_help";
        else if (pCurrentPage === JV.Pages.ProtectionLog) {
            onViewActivated("howdoesthiswork:traceatlas", true);
            if (pageLoader.item && pageLoader.item.showHowDoesProtectionLogWork)
                pageLoader.item.showHowDoesProtectionLogWork();
            return;
        }
        if (key === "")
            return;
        var dialog = createModalDialog();
        if (!dialog)
            return;
        dialog.leftAligned = true;
        dialog.titleText = qsTr("how_does_this_work");
        dialog.dialogText = qsTranslate("", key);
        dialog.show();
    }

    Platform.FileDialog {
        id: fileDialog
        title: qsTr("desktop_bypass_file_selection_dialog_title")
        fileMode: Platform.FileDialog.OpenFile
        options: Platform.FileDialog.ReadOnly
        // Every file: programs here carry no ".exe".
        nameFilters: [qsTr("desktop_bypass_file_selection_dialog_application_filter") + " (*)"]
        acceptLabel: qsTr("desktop_bypass_file_selection_dialog_select_button")
        rejectLabel: qsTr("cancel")
        onAccepted: {
            if (files.length > 0)
                bypassAppAddedViaFileBrowser(files[0]);
        }
    }

    function showFileSelectionDialog() { fileDialog.open(); }

    // ---- the window's children, back to front
    HLXBackground {
        id: background
        objectName: "background"
        width: JV.windowWidth * pScalingRatio
        height: JV.windowHeight * pScalingRatio
        sideAreaWidth: JV.sideViewWidth * pScalingRatio
        mainAreaBorderVisible: pMainAreaBorderVisible
    }

    Loader {
        id: pageLoader
        objectName: "pageLoader"
        x: JV.sideViewWidth * pScalingRatio
        width: JV.mainAreaContentWidth * pScalingRatio
        height: JV.mainAreaContentHeight * pScalingRatio
        source: "home.qml"
        onLoaded: {
            if (item.buttonClicked)
                item.buttonClicked.connect(appWindow.buttonClicked);
        }
    }

    NumberAnimation {
        id: pageFadeOut
        target: pageLoader
        property: "opacity"
        to: 0
        duration: 150
        onStopped: {
            if (pageLoader.opacity !== 0)
                return;
            if (pageLoader.item && pageLoader.item.viewDeactivated)
                pageLoader.item.viewDeactivated();
            pageLoader.source = pSource;
            setIsBlueStyleEnabled(pSourceUsesBlueTheme, pSourceUsesBorder);
            pageFadeIn.start();
        }
    }

    NumberAnimation {
        id: pageFadeIn
        target: pageLoader
        property: "opacity"
        to: 1
        duration: 150
        onStopped: {
            if (pageLoader.opacity === 1 && pageLoader.item && pageLoader.item.viewActivated)
                pageLoader.item.viewActivated();
        }
    }

    Loader {
        id: sideLoader
        objectName: "sideLoader"
        width: JV.sideViewWidth * pScalingRatio
        height: JV.windowHeight * pScalingRatio
        source: "sideview.qml"
        onLoaded: item.send.connect(appWindow.selectionChanged)
    }

    MouseArea {
        id: draggableArea
        objectName: "draggableArea"
        x: JV.sideViewWidth * pScalingRatio
        width: appWindow.width - x
        height: 42 * pScalingRatio
        enabled: pIsWindows
        property bool dragging: false
        property point lastPosition
        // Shorter clicks pass through to the items below.
        propagateComposedEvents: true
        onPressed: {
            lastPosition = mapToGlobal(mouse.x, mouse.y);
            dragTimer.restart();
            mouse.accepted = true;
        }
        onPositionChanged: {
            if (!dragging)
                return;
            var position = mapToGlobal(mouse.x, mouse.y);
            appWindow.x += position.x - lastPosition.x;
            appWindow.y += position.y - lastPosition.y;
            lastPosition = position;
        }
        onReleased: {
            dragTimer.stop();
            dragging = false;
        }
        onClicked: mouse.accepted = false
        Timer {
            id: dragTimer
            interval: 100
            onTriggered: draggableArea.dragging = true
        }
    }

    Image {
        id: closeButtonImage
        objectName: "closeButtonImage"
        source: "images/close.svg"
        width: 26 * pScalingRatio
        height: 26 * pScalingRatio
        sourceSize: Qt.size(width, height)
        x: appWindow.width - width - 16 * pScalingRatio
        y: draggableArea.height - height
        visible: pIsWindows
        layer.enabled: true
        layer.effect: ColorOverlay { color: closeMouse.containsMouse ? JV.Red.Hue5 : pCloseMinimizeButtonColor }
        MouseArea {
            id: closeMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: appWindow.closeClicked()
        }
    }

    Image {
        id: minimizeButton
        objectName: "minimizeButton"
        source: "images/minimize.svg"
        width: 26 * pScalingRatio
        height: 26 * pScalingRatio
        sourceSize: Qt.size(width, height)
        x: closeButtonImage.x - width - 16 * pScalingRatio
        y: draggableArea.height - height
        visible: pIsWindows
        layer.enabled: true
        layer.effect: ColorOverlay { color: minimizeMouse.containsMouse ? JV.BrandV2.SecondaryHue1 : pCloseMinimizeButtonColor }
        MouseArea {
            id: minimizeMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: appWindow.minimizeClicked()
        }
    }

    Item {
        objectName: "howDoesThisWork"
        visible: pHowDoesThisWorkVisible
        height: 32 * pScalingRatio
        width: howDoesThisWorkIcon.width + 8 * pScalingRatio + howDoesThisWorkText.width
        x: minimizeButton.x - 14 * pScalingRatio - width
        y: draggableArea.height - height
        Image {
            id: howDoesThisWorkIcon
            source: "images/icon_how_does_this_work.svg"
            width: 32 * pScalingRatio
            height: 32 * pScalingRatio
            sourceSize: Qt.size(width, height)
        }
        Text {
            id: howDoesThisWorkText
            objectName: "howDoesThisWorkText"
            x: howDoesThisWorkIcon.width + 8 * pScalingRatio
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("how_does_this_work")
            color: JV.White
            font.pixelSize: JV.buttonSmallTextPixelSize * pFontScalingRatio
            Accessible.role: Accessible.Link
            Accessible.name: text
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: showHowDoesThisWorkDialog()
        }
    }

    OEMWelcomeScreen {
        objectName: "oemWelcomeScreen"
        width: JV.windowWidth * pScalingRatio
        height: JV.windowHeight * pScalingRatio
        visible: pOEMModeWelcomeScreenVisible
    }
}
