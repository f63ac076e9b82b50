// Binding the QML root window: its signals to the controller's slots by signature, the first
// property values and the first refreshes.
#include <QMetaMethod>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <string>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/ipc/IpcClient.h"

namespace {

// Attaches the controller to a QML root window and brings that window up to date. setWindow()
// drops the links to a previous window, stores the new one, connects its signals through a table
// of signatures resolved at run time, sets the first properties and then requests or repeats state
// learned earlier, such as the VPN status, protocols and bypass lists. The order matters: the
// helpers called on the way work on the stored window and drawing helper, so these are assigned
// first. A null window ends the binding early.
constexpr const char* kTag = "OstraGui::setWindow";
// Compared with RenderingErrorHandler's renderMode() to fill pCompatibilityModeEnabled, so it has
// to stay equal to the value that handler uses for this mode.
constexpr int kSoftwareRenderMode = 2;
// Above this many milliseconds per frame the window runs without animations.
constexpr long kRenderTimeoutWithoutAnimations = 99;

// Both signatures are plain text, so the compiler does not check them: a renamed slot or a changed
// parameter shows up as a logged error when the window is bound. Change the QML signal, the slot
// and the table row together.
struct WindowSignalBinding {
    const char* signal;  // the window's
    const char* slot;    // the controller's
    // Qt::QueuedConnection postpones the slot until control is back in the event loop, so
    // updateScalingRatio() does not run inside the size change that triggered it.
    // Qt::AutoConnection calls directly when sender and receiver share a thread.
    Qt::ConnectionType type;
};

// In connection order. One connection per pair: screenChanged is also connected before the
// old window's connections are dropped, and a second connection would call its slot twice.
const WindowSignalBinding kWindowSignals[] = {
    {"screenChanged(QScreen*)", "onScreenChanged(QScreen*)", Qt::AutoConnection},
    {"closeClicked()", "close()", Qt::AutoConnection},
    {"exitClicked()", "quit()", Qt::AutoConnection},
    {"minimizeClicked()", "minimize()", Qt::AutoConnection},
    {"minimizeViaMenuClicked()", "minimizeViaMenu()", Qt::AutoConnection},
    {"appWindowSizeChanged()", "updateScalingRatio()", Qt::QueuedConnection},
    {"startVpn(QString)", "startVpn(QString)", Qt::AutoConnection},
    {"stopVpn()", "stopVpn()", Qt::AutoConnection},
    {"browsingProtectionClicked(bool)", "browsingProtectionClicked(bool)", Qt::AutoConnection},
    {"trackingProtectionClicked(bool)", "trackingProtectionClicked(bool)", Qt::AutoConnection},
    {"getProtectionLogStatus(bool)", "getProtectionLogStatus(bool)", Qt::AutoConnection},
    {"changeProtectionLogState(bool)", "changeProtectionLogState(bool)", Qt::AutoConnection},
    {"clearProtectionLog()", "clearProtectionLog()", Qt::AutoConnection},
    {"exportProtectionGraph()", "exportProtectionGraph()", Qt::AutoConnection},
    {"protectionLogRequested()", "protectionLogRequested()", Qt::AutoConnection},
    {"protectionLogSiteImageRequested(QString)", "protectionLogSiteImageRequested(QString)", Qt::AutoConnection},
    {"newLanguageSelected(QString)", "newLanguageSelected(QString)", Qt::AutoConnection},
    {"openResourceFileInExternalEditor(QString)", "openResourceFileInExternalEditor(QString)", Qt::AutoConnection},
    {"onViewActivated(QString,bool)", "onViewActivated(QString,bool)", Qt::AutoConnection},
    {"onApplicationActionInUI(QString)", "onApplicationActionInUI(QString)", Qt::AutoConnection},
    {"onApplicationActionInUIWithParams(QString,QVariant)", "onApplicationActionInUIWithParams(QString,QVariant)",
     Qt::AutoConnection},
    {"onApplicationActionInUIWithParamsForThisAction(QString,QVariant)",
     "onApplicationActionInUIWithParamsForThisAction(QString,QVariant)", Qt::AutoConnection},
    {"onApplicationActionInUIWithParamsForGivenContext(QString,QString,QVariant)",
     "onApplicationActionInUIWithParamsForGivenContext(QString,QString,QVariant)", Qt::AutoConnection},
    {"connectVelmoraWhenStartedClicked(bool)", "connectVelmoraWhenStartedClicked(bool)", Qt::AutoConnection},
    {"launchVelmoraAtStartupClicked(bool)", "launchVelmoraAtStartupClicked(bool)", Qt::AutoConnection},
    {"notificationsEnabledClicked(bool)", "notificationsEnabledClicked(bool)", Qt::AutoConnection},
    {"improveServiceEnabledClicked(bool)", "improveServiceEnabledClicked(bool)", Qt::AutoConnection},
    {"killswitchEnabledClicked(bool)", "killswitchEnabledClicked(bool)", Qt::AutoConnection},
    {"siteChanged(QString,bool,bool)", "siteChanged(QString,bool,bool)", Qt::AutoConnection},
    {"activeChanged()", "activeChanged()", Qt::AutoConnection},
    {"sendLogs()", "sendLogs()", Qt::AutoConnection},
    {"sendEmail(QString)", "sendEmail(QString)", Qt::AutoConnection},
    {"checkUpdatesFromUI()", "handleUpdateCheck()", Qt::AutoConnection},
    {"updateNow()", "installLatestAvailableUpdate()", Qt::AutoConnection},
    {"oemWelcomeScreenClosed()", "oemWelcomeScreenClosed()", Qt::AutoConnection},
    {"tutorialAboutOnButtonShown()", "tutorialAboutOnButtonShown()", Qt::AutoConnection},
    {"tutorialAboutLocationsShown()", "tutorialAboutLocationsShown()", Qt::AutoConnection},
    {"manageTrustedNetworks()", "manageTrustedNetworks()", Qt::AutoConnection},
    {"toggleIsTrustedNetwork(int,QString,bool)", "toggleIsTrustedNetwork(int,QString,bool)", Qt::AutoConnection},
    {"trustedNetworksManagementCompleted()", "handleTrustedNetworksManagementCompleted()", Qt::AutoConnection},
    {"manageVpnBypassApps()", "startVpnBypassAppsManagement()", Qt::AutoConnection},
    {"toggleIsVpnBypassApp(int,int,QString,bool)", "toggleIsVpnBypassApp(int,int,QString,bool)", Qt::AutoConnection},
    {"vpnBypassAppsManagementCompleted()", "handleVpnBypassAppsManagementCompleted()", Qt::AutoConnection},
    {"vpnBypassAppsManagementCanceled()", "handleVpnBypassAppsManagementCanceled()", Qt::AutoConnection},
    {"bypassAppAddedViaFileBrowser(QUrl)", "handleBypassAppAddedViaFileBrowser(QUrl)", Qt::AutoConnection},
    {"resetCompatibilityMode()", "resetCompatibilityMode()", Qt::AutoConnection},
    {"copyToClipboard(QString)", "copyToClipboard(QString)", Qt::AutoConnection},
    {"vpnProtocolSelected(int,int)", "vpnProtocolSelected(int,int)", Qt::AutoConnection},
    {"onMotdDialogClose(QString,bool)", "onMotdDialogClose(QString,bool)", Qt::AutoConnection},
    {"visibleChanged(bool)", "windowVisibleChanged(bool)", Qt::AutoConnection},
};

// Looks both signatures up in the meta-objects, removes an existing connection of the same pair
// and connects anew. Returns false if either name is unknown or Qt refuses the connection. The
// slot's parameters must match the leading ones of the signal, as Qt demands.
bool connectBySignature(QObject* sender, const char* signal, QObject* receiver, const char* slot,
                        Qt::ConnectionType type) {
    const QMetaObject* senderMeta = sender->metaObject();
    // Normalizing drops spaces and turns const references into plain types, so a slot declared
    // with const QString& is found as startVpn(QString). The parameter list also tells that
    // overload from startVpn() without arguments.
    const int signalIndex = senderMeta->indexOfSignal(QMetaObject::normalizedSignature(signal).constData());
    const QMetaObject* receiverMeta = receiver->metaObject();
    // A slot, an invokable or a signal of the controller (a signal relays).
    const int slotIndex = receiverMeta->indexOfMethod(QMetaObject::normalizedSignature(slot).constData());
    // A lookup that finds nothing returns -1, which must not be used as a method index. Leaving
    // here also keeps an existing connection untouched.
    if (signalIndex < 0 || slotIndex < 0) return false;
    const QMetaMethod signalMethod = senderMeta->method(signalIndex);
    const QMetaMethod slotMethod = receiverMeta->method(slotIndex);
    // One connection per pair (an earlier one is replaced, so its type is the table's).
    QObject::disconnect(sender, signalMethod, receiver, slotMethod);
    // The returned Connection converts to true only if the connection was made.
    return static_cast<bool>(QObject::connect(sender, signalMethod, receiver, slotMethod, type));
}

// Base 10; unset or not a number counts as 0.
long renderTimeoutFromEnvironment() {
    const char* text = std::getenv("VELMORA_RENDER_TIMEOUT");
    if (text == nullptr) return 0;
    char* end = nullptr;
    // Reads the leading number and ignores what follows: "120ms" gives 120, while "abc" leaves end
    // at the start of the text and counts as 0. A number too large for long is clamped to its
    // limit and so still counts as above the threshold.
    const long value = std::strtol(text, &end, 10);
    return end == text ? 0 : value;
}

}  // namespace

// A pair that cannot be connected is logged and the remaining ones are still tried, so one missing
// signal costs one function of the window and not the whole binding.
void OstraGui::connectWindowSignals(QObject* rootWindow) {
    for (const WindowSignalBinding& binding : kWindowSignals) {
        if (!connectBySignature(rootWindow, binding.signal, this, binding.slot, binding.type))
            HLXLogLine(JV::LogLevel::Error, kTag) << "Cannot connect" << binding.signal << "to" << binding.slot;
    }
}

// May be called again with another window, or with null to let go of the current one. settings and
// ipcClient are used without a check and must exist before a window is bound; dataPipelineSender
// and helper may be null. With startMinimized the window is closed during the binding and is not
// brought to the foreground.
void OstraGui::setWindow(QVelmoraApplication* app, QObject* rootWindow, bool startMinimized, DrawingHelper* helper) {
    // 1.
    HLXLogLine(JV::LogLevel::Info, kTag) << "set window";
    application = app;
    // Stored before the scaling update below, which hands the window's size to it.
    drawingHelper = helper;
    // 2, 3.
    if (rootWindow != nullptr)
        connectBySignature(rootWindow, "screenChanged(QScreen*)", this, "onScreenChanged(QScreen*)", Qt::AutoConnection);
    // Binding the same window again keeps its connections. For another window both directions are
    // cut, or the old one would go on calling slots and receiving the controller's signals.
    if (window != nullptr && window != rootWindow) {
        QObject::disconnect(window, nullptr, this, nullptr);
        QObject::disconnect(this, nullptr, window, nullptr);
    }
    // 4, 5.
    window = rootWindow;
    // Works on the member, so it follows the assignment; with a null window it returns at once. A
    // minimised start is passed as noScreenUpdate, which suppresses updateScreenAsync.
    doUpdateScalingRatio(startMinimized);
    // By now the old window is disconnected and the member is null, so this is a complete
    // unbinding and not a half-done one.
    if (window == nullptr) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "No window";
        return;
    }
    // Null if the root object is not a QWindow. The steps that need a native window check for
    // this; the properties and signals work with the plain QObject.
    QWindow* qwindow = qobject_cast<QWindow*>(window);
    // 6, 7, 8.
    updateWindowIsActive(qwindow != nullptr && qwindow->isActive());
    // Installing the same filter again moves it instead of adding a second one, so binding a
    // window twice does not handle its events twice.
    window->installEventFilter(this);
    connectWindowSignals(window);
    // 9.
    // A customization without a version leaves the build's own, never the placeholder.
    const std::string customVersion = HLXCustomizationConfig::value("Version", "");
    setWindowProperty("pVersion", QString::fromStdString(customVersion.empty() ? JV_BUILD_VERSION : customVersion));
    // A customization without its application name still names the product.
    const std::string appName = HLXCustomizationConfig::appName();
    setWindowProperty("pAppName",
                      QString::fromStdString(appName.empty() ? HLXCustomizationConfig::sdkProductName() : appName));
    setWindowProperty("pCompatibilityModeEnabled",
                      RenderingErrorHandler::instance().renderMode() == kSoftwareRenderMode);
    // 10. The program goes on in the tray.
    if (startMinimized && qwindow != nullptr) qwindow->close();
    // 11, 12.
    updateSettings();
    updateTraffic(0);
    updateStatisticsAndCustomization();
    checkSurveyDisplay();
    // The request goes directly to ipcClient but is logged under the slot's tag, so a log entry
    // with that tag does not prove that the window asked.
    HLXLogLine(JV::LogLevel::Info, "OstraGui::getProtectionLogStatus") << "";
    ipcClient->getProtectionLogStatus(false);
    // 13.
    if (!startMinimized && drawingHelper != nullptr && qwindow != nullptr) drawingHelper->toForeground(qwindow);
    // 14, 15, 16.
    if (settings->getStringValueOrDefault(HLXSettingsKeys::kConfig, "") == "beta") setWindowProperty("pBeta", true);
    // The limit is exclusive: 99 keeps the animations, 100 turns them off. An unset variable
    // yields 0 and leaves the property as the window defined it.
    if (renderTimeoutFromEnvironment() > kRenderTimeoutWithoutAnimations) setWindowProperty("pAllowedAnimations", false);
    if (settings->getBoolValueOrDefault("VelmoraOptimizeAnimations", false)) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "Optimize animations";
        setWindowProperty("pOptimizeAnimations", true);
    }
    // 17, 18. A window bound after the menu was built has no menu of its own yet.
    createSideMenu(window->property("pMenuList").value<QObject*>() != &menuListModel);
    updateUrls();
    // With this as the context object, the pending call is dropped if the controller is destroyed
    // before the delay ends.
    QTimer::singleShot(controllerEnvironment().protectionLogSitesInfoDelayMs, this,
                       &OstraGui::initializeProtectionLogSitesInfo);
    updateProtectionLogSitesInfo();
    // 19, 20.
    if (dataPipelineSender != nullptr) dataPipelineSender->sendLaunchEvent();
    sendImproveServiceOptInOutStatusOnce();
    // 21. Equal states emit nothing; a state learned before the window existed is still shown.
    const int sdkStatus = static_cast<int>(JVVpnSDK::JVVpn::instance().getVpnConnectionStatus());
    if (sdkStatus != vpnState)
        emit connectionStatusChanged(QVariant(sdkStatus));
    else
        updateStatus();
    // 22. Lists learned before the window existed reached no window: handed over again.
    updateSupportedProtocolsList(true);
    // When setCurrentProtocol() returns false, the window is told directly, so that a newly bound
    // one still marks the protocol held in currentProtocol.
    if (!setCurrentProtocol(static_cast<int>(JVVpnSDK::JVVpn::instance().getVpnProtocol())))
        QMetaObject::invokeMethod(window, "setCurrentVpnProtocol", Q_ARG(QVariant, QVariant(currentProtocol)));
    // Until the bypass list has been initialized there is nothing to hand over.
    if (bypassListInitialized) showBypassLists();
}

// Reports the choice as an opened view named optin or optout. The stored flag ends later calls at
// the first line, so binding another window does not repeat the report once the flag is set.
void OstraGui::sendImproveServiceOptInOutStatusOnce() {
    if (settings->getBoolValueOrDefault(HLXSettingsKeys::ImproveServiceOptInOutStatusSentOnce.name, false)) return;
    // A missing setting counts as opted out.
    const bool optedIn = settings->getBoolValueOrDefault(HLXSettingsKeys::ImproveServiceEnabled.name, false);
    if (dataPipelineSender != nullptr)
        dataPipelineSender->sendViewOpened(optedIn ? QStringLiteral("optin") : QStringLiteral("optout"));
    // The flag is read from the settings but set through the service, so the early return above
    // takes effect only once the stored value can be read back.
    ipcClient->setImproveServiceOptInOutStatusSentOnce();
}
