// The main window's contract with the controller: every property the controller writes or
// reads, every signal it connects and every function it calls exists, with the arguments
// the controller uses, on the program's main.qml and on the tests' contract fixture.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>
#include <string>

#include "ostragui/testsupport/GuiTestSupport.h"

namespace {

// Matched by name alone, so a property whose type has changed still passes. A property the
// controller starts to write or read has to be added by hand, as nothing here derives the list
// from the controller.
const char* const kProperties[] = {
    // written
    "pVersion", "pAppName", "pCompatibilityModeEnabled", "pBeta", "pAllowedAnimations", "pOptimizeAnimations",
    "pMenuList", "pScalingRatio", "pFontScalingRatio", "pAppIsMinimized", "pProtectionLogEnabled", "pNetworkList",
    "pCurrentLanguage", "pUpdateAvailable", "pUpdateCheckOngoing", "pUpdateCheckResultStr",
    "pUpdateCheckedLastTimeStr", "pProtectionLogTutorialShown", "pProtectionLogFirstUseTooltipCanBeShown",
    "pBrowsingProtectionEnabled", "pTrackingProtectionEnabled", "pKillswitchEnabled", "pNotificationsEnabled",
    "pImproveServiceEnabled", "pConnectVelmoraWhenStartedEnabled", "pLaunchVelmoraAtStartupEnabled",
    "pHarmfulSitesCount", "pTrackingAttemptsCount", "pTrafficCount", "pBackgroundMenuColor", "pLogoPath",
    "pOEMModeWelcomeScreenVisible", "pOperatorAlwaysShowManageLink", "pOperatorCustomizationExists", "pOperatorId",
    "pOperatorLogoExists", "pOperatorName", "pOperatorPortalURL", "pOperatorSupportPageURL", "pTutorialButtonONShown",
    "pTutorialLocationsShown", "pPrivacyUrl", "pTosUrl", "pSiteList", "pSelectedSiteId", "pSelectedSiteLatitude",
    "pSelectedSiteLongitude", "pSelectedSiteFlagId", "pSelectedSiteFlagImage", "pProtectionLogMode",
    "pProtectionLogDuration", "pProtectionLogSitesInfo", "pKnownAppsList", "pOnlyBypassAppsList",
    "pFileBrowserBypassAppsList", "pVpnBypassFeatureSupported", "pTimersAllowed",
    // read
    "pCurrentPage", "pProtectionLogDataExportable", "pCurrentSiteIndex"};

// The same fifty signatures as the signal column in WindowBindingTest.cpp, kept as a separate
// list. Here they are only looked up; that test checks that they are connected.
const char* const kSignals[] = {
    "screenChanged(QScreen*)", "closeClicked()", "exitClicked()", "minimizeClicked()", "minimizeViaMenuClicked()",
    "appWindowSizeChanged()", "startVpn(QString)", "stopVpn()", "browsingProtectionClicked(bool)",
    "trackingProtectionClicked(bool)", "getProtectionLogStatus(bool)", "changeProtectionLogState(bool)",
    "clearProtectionLog()", "exportProtectionGraph()", "protectionLogRequested()",
    "protectionLogSiteImageRequested(QString)", "newLanguageSelected(QString)",
    "openResourceFileInExternalEditor(QString)", "onViewActivated(QString,bool)", "onApplicationActionInUI(QString)",
    "onApplicationActionInUIWithParams(QString,QVariant)", "onApplicationActionInUIWithParamsForThisAction(QString,QVariant)",
    "onApplicationActionInUIWithParamsForGivenContext(QString,QString,QVariant)",
    "connectVelmoraWhenStartedClicked(bool)", "launchVelmoraAtStartupClicked(bool)", "notificationsEnabledClicked(bool)",
    "improveServiceEnabledClicked(bool)", "killswitchEnabledClicked(bool)", "siteChanged(QString,bool,bool)",
    "activeChanged()", "sendLogs()", "sendEmail(QString)", "checkUpdatesFromUI()", "updateNow()",
    "oemWelcomeScreenClosed()", "tutorialAboutOnButtonShown()", "tutorialAboutLocationsShown()",
    "manageTrustedNetworks()", "toggleIsTrustedNetwork(int,QString,bool)", "trustedNetworksManagementCompleted()",
    "manageVpnBypassApps()", "toggleIsVpnBypassApp(int,int,QString,bool)", "vpnBypassAppsManagementCompleted()",
    "vpnBypassAppsManagementCanceled()", "bypassAppAddedViaFileBrowser(QUrl)", "resetCompatibilityMode()",
    "copyToClipboard(QString)", "vpnProtocolSelected(int,int)", "onMotdDialogClose(QString,bool)",
    "visibleChanged(bool)"};

// QML functions are slots taking QVariant arguments.
const char* const kFunctions[] = {
    "refreshSideMenu()", "buttonClicked(QVariant)", "setProtectionLogConfig(QVariant)",
    "setProtectionLogData(QVariant)", "showConflictingVpnActiveDialog(QVariant)",
    "showMotdDialog(QVariant,QVariant,QVariant,QVariant,QVariant,QVariant)", "setCurrentVpnProtocol(QVariant)",
    "showTrustedNetworksManagementDialog()", "minimizeAppWindow()", "setRecentSiteList(QVariant)",
    "setSupportedVpnProtocolsList(QVariant)", "selectionChanged(QVariant)", "showSurveyPopup()",
    "vpnStatusChanged(QVariant)"};

// Loads the QML, creates its root object and looks each name up in the object's meta-object.
// Failing to load or having a root that is not a window ends the check at once, since the lookups
// would mean nothing. Missing names use EXPECT, so one run reports all of them.
void expectContract(const QUrl& source) {
    QQmlEngine engine;
    QQmlComponent component(&engine, source);
    // Declared after the engine and the component, so the window is destroyed before them.
    std::unique_ptr<QObject> window(component.create());
    ASSERT_NE(nullptr, window) << component.errorString().toStdString();
    ASSERT_NE(nullptr, qobject_cast<QQuickWindow*>(window.get()));
    const QMetaObject* meta = window->metaObject();
    // The index is -1 when the name is unknown. Inherited properties are found as well as those
    // declared in the QML.
    for (const char* name : kProperties) EXPECT_GE(meta->indexOfProperty(name), 0) << "property " << name;
    for (const char* signature : kSignals) {
        // indexOfSignal considers signals only, so a QML function with the same signature does not
        // satisfy this list. The argument types count too: startVpn() would not match
        // startVpn(QString).
        const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signature).constData());
        EXPECT_GE(index, 0) << "signal " << signature;
    }
    for (const char* signature : kFunctions) {
        // The parameter count is part of the signature: showMotdDialog with five arguments instead
        // of six would not be found.
        const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
        EXPECT_GE(index, 0) << "function " << signature;
        // indexOfMethod also finds signals, so the kind is checked separately; a signal named
        // refreshSideMenu() would pass the lookup and fail here. The guard keeps a missing
        // function to one report.
        if (index >= 0) EXPECT_EQ(QMetaMethod::Slot, meta->method(index).methodType()) << signature;
    }
}

// Reads main.qml from the Qt resources linked into this test program, so the resources must be
// built in for it to load.
TEST(WindowContract, TheProgramsMainWindowDeclaresEveryName) {
    expectContract(QUrl(QStringLiteral("qrc:///main.qml")));
}

// Runs the same lists on the window that WindowBindingTest binds. Together the two tests keep the
// fixture in step with main.qml: a name in the lists that is missing from either one fails here,
// before controller tests could pass against a window the program does not have.
TEST(WindowContract, TheContractFixtureDeclaresEveryName) {
    expectContract(QUrl::fromLocalFile(JV_SOURCE_DIR "/ostragui/testsupport/ContractWindow.qml"));
}

}  // namespace
