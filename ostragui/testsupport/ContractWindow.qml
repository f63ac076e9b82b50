import QtQuick 2.15
import QtQuick.Window 2.15

// The main window's side of the controller contract without any screen: every property the
// controller writes or reads, every signal it connects by signature, every function it calls.
// Each function call is recorded in `calls` as "name(arguments as JSON)".
Window {
    id: contractWindow
    width: 320
    height: 200
    color: "#20a0e0"

    property var calls: []
    function record(name, args) {
        calls = calls.concat([name + "(" + JSON.stringify(Array.prototype.slice.call(args)) + ")"]);
    }

    // ---- written by the controller
    property string pVersion: ""
    property string pAppName: ""
    property bool pCompatibilityModeEnabled: false
    property bool pBeta: false
    property bool pAllowedAnimations: true
    property bool pOptimizeAnimations: false
    property var pMenuList
    property real pScalingRatio: 1.0
    property real pFontScalingRatio: 1.0
    property bool pAppIsMinimized: false
    property bool pProtectionLogEnabled: false
    property var pNetworkList
    property string pCurrentLanguage: "en"
    property bool pUpdateAvailable: false
    property bool pUpdateCheckOngoing: false
    property string pUpdateCheckResultStr: ""
    property string pUpdateCheckedLastTimeStr: ""
    property bool pProtectionLogTutorialShown: true
    property bool pProtectionLogFirstUseTooltipCanBeShown: true
    property bool pBrowsingProtectionEnabled: false
    property bool pTrackingProtectionEnabled: false
    property bool pKillswitchEnabled: false
    property bool pNotificationsEnabled: true
    property bool pImproveServiceEnabled: false
    property bool pConnectVelmoraWhenStartedEnabled: false
    property bool pLaunchVelmoraAtStartupEnabled: true
    property string pHarmfulSitesCount: "0"
    property string pTrackingAttemptsCount: "0"
    property string pTrafficCount: "0"
    property color pBackgroundMenuColor: "transparent"
    property string pLogoPath: ""
    property bool pOEMModeWelcomeScreenVisible: false
    property bool pOperatorAlwaysShowManageLink: false
    property bool pOperatorCustomizationExists: false
    property string pOperatorId: ""
    property bool pOperatorLogoExists: false
    property string pOperatorName: ""
    property string pOperatorPortalURL: ""
    property string pOperatorSupportPageURL: ""
    property bool pTutorialButtonONShown: true
    property bool pTutorialLocationsShown: true
    property string pPrivacyUrl: ""
    property string pTosUrl: ""
    property var pSiteList
    property string pSelectedSiteId: ""
    property real pSelectedSiteLatitude: 0
    property real pSelectedSiteLongitude: 0
    property string pSelectedSiteFlagId: ""
    property string pSelectedSiteFlagImage: ""
    property int pProtectionLogMode: 0
    property int pProtectionLogDuration: 0
    property var pProtectionLogSitesInfo: []
    property var pKnownAppsList
    property var pOnlyBypassAppsList
    property var pFileBrowserBypassAppsList
    property bool pVpnBypassFeatureSupported: false
    property bool pTimersAllowed: true
    // ---- read by the controller
    property int pCurrentPage: 0
    property string pProtectionLogDataExportable: ""
    property int pCurrentSiteIndex: -1

    // ---- connected by the controller
    signal closeClicked()
    signal exitClicked()
    signal minimizeClicked()
    signal minimizeViaMenuClicked()
    signal appWindowSizeChanged()
    signal startVpn(string siteId)
    signal stopVpn()
    signal browsingProtectionClicked(bool enabled)
    signal trackingProtectionClicked(bool enabled)
    signal getProtectionLogStatus(bool forced)
    signal changeProtectionLogState(bool enabled)
    signal clearProtectionLog()
    signal exportProtectionGraph()
    signal protectionLogRequested()
    signal protectionLogSiteImageRequested(string siteURL)
    signal newLanguageSelected(string languageId)
    signal openResourceFileInExternalEditor(string filePath)
    signal onViewActivated(string viewID, bool viewChanged)
    signal onApplicationActionInUI(string actionID)
    signal onApplicationActionInUIWithParams(string actionID, var params)
    signal onApplicationActionInUIWithParamsForThisAction(string actionID, var params)
    signal onApplicationActionInUIWithParamsForGivenContext(string actionID, string contextID, var params)
    signal connectVelmoraWhenStartedClicked(bool enabled)
    signal launchVelmoraAtStartupClicked(bool enabled)
    signal notificationsEnabledClicked(bool enabled)
    signal improveServiceEnabledClicked(bool enabled)
    signal killswitchEnabledClicked(bool enabled)
    signal siteChanged(string siteId, bool isRecentSite, bool isAutomatic)
    signal sendLogs()
    signal sendEmail(string mailUri)
    signal checkUpdatesFromUI()
    signal updateNow()
    signal oemWelcomeScreenClosed()
    signal tutorialAboutOnButtonShown()
    signal tutorialAboutLocationsShown()
    signal manageTrustedNetworks()
    signal toggleIsTrustedNetwork(int modelIndex, string networkId, bool previousWasTrusted)
    signal trustedNetworksManagementCompleted()
    signal manageVpnBypassApps()
    signal toggleIsVpnBypassApp(int listTypeId, int modelIndex, string uniqueId, bool previousWasBypassEnabled)
    signal vpnBypassAppsManagementCompleted()
    signal vpnBypassAppsManagementCanceled()
    signal bypassAppAddedViaFileBrowser(url fileUrl)
    signal resetCompatibilityMode()
    signal copyToClipboard(string text)
    signal vpnProtocolSelected(int modelIndex, int protocolId)
    signal onMotdDialogClose(string uniqueMessageId, bool upgradeRequiredMotdDialog)

    // ---- called by the controller (the same arguments as the program's window takes)
    function refreshSideMenu() { record("refreshSideMenu", arguments) }
    function buttonClicked(button) { record("buttonClicked", arguments) }
    function setProtectionLogConfig(data) { record("setProtectionLogConfig", arguments) }
    function setProtectionLogData(data) { record("setProtectionLogData", arguments) }
    function showConflictingVpnActiveDialog(productName) { record("showConflictingVpnActiveDialog", arguments) }
    function showMotdDialog(messageUniqueId, title, message, url, urlText, isUpgradeRequired) {
        record("showMotdDialog", arguments)
    }
    function setCurrentVpnProtocol(protocolId) { record("setCurrentVpnProtocol", arguments) }
    function showTrustedNetworksManagementDialog() { record("showTrustedNetworksManagementDialog", arguments) }
    function minimizeAppWindow() { record("minimizeAppWindow", arguments) }
    function setRecentSiteList(model) { record("setRecentSiteList", arguments) }
    function setSupportedVpnProtocolsList(model) { record("setSupportedVpnProtocolsList", arguments) }
    function selectionChanged(page) { record("selectionChanged", arguments) }
    function showSurveyPopup() { record("showSurveyPopup", arguments) }
    function vpnStatusChanged(status) { record("vpnStatusChanged", arguments) }
}
