// The controller's life: construction, init, destruction and the window-property helpers.
#include "ostragui/controller/OstraGui.h"

#include <QEvent>
#include <QMenu>

#include <cstdlib>
#include <ctime>

#include "common/http/HttpSession.h"
#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/app/ThreadHandOver.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/ipc/IpcClient.h"

// Sets up the controller, starts its contact with the service and takes it down again. The
// constructor builds the services in dependency order and connects their signals; init then opens
// the IPC channel, asks for the site list and arms two delayed checks. The destructor first cuts
// off callers on other threads, then frees what they could have used. controllerEnvironment hands
// out one shared, changeable object; the constructor copies the timer intervals from it once, so
// later changes do not reach a controller already built.
ControllerEnvironment& controllerEnvironment() {
    static ControllerEnvironment environment;
    return environment;
}

OstraGui::OstraGui(QObject* parent)
    : QObject(parent), ipcClient(new IpcClient(this)), settings(&SettingsManager::readOnlyInstance()) {
    HLXLogLine(JV::LogLevel::Info, "OstraGui::OstraGui") << "";
    initProtocolLocalizations();

    ControllerServiceFactory& factory = controllerServiceFactory();
    ownedAutoUpdater = factory.createAutoUpdater(this, *settings);
    autoUpdater = ownedAutoUpdater.get();

    // A failure is only logged and construction goes on; httpSession is not null even then,
    // because initHttpsSession creates it before it checks the certificates.
    if (!initHttpsSession())
        HLXLogLine(JV::LogLevel::Error, "OstraGui::OstraGui") << "Failed to init GUI HTTPS session";

    // Has to follow initHttpsSession: before that call httpSession is still null.
    ownedCustomizationManager = factory.createCustomizationManager(*settings, httpSession);
    customizationManager = ownedCustomizationManager.get();
    connect(customizationManager, &ICustomizationManager::fileDownloaded, this, &OstraGui::customizationFileDownloaded);

    serviceStateController = new ServiceStateController(this);
    connect(serviceStateController, &ServiceStateController::serviceRestartCanceled, this,
            &OstraGui::handleServiceRestartFailure);

    ownedDataPipelineSender = factory.createDataPipelineSender(this);
    dataPipelineSender = ownedDataPipelineSender.get();

    // Comes after the telemetry sender is made, because drainErrorLogLines discards the lines it
    // has taken when there is no sender.
    installErrorLogHook();

    connect(ipcClient, &IpcClient::agentMessage, this, &OstraGui::ipcMessage);
    connect(ipcClient, &IpcClient::notifyError, this, &OstraGui::queueError);
    connect(autoUpdater, &IAutoUpdater::updateCheckStateChanged, this, &OstraGui::onUpdateCheckStateChanged);
    // Queued, so emitting the signal returns at once and updateScreen runs later from the event
    // loop.
    connect(this, &OstraGui::updateScreenAsync, this, &OstraGui::updateScreen, Qt::QueuedConnection);

    std::srand(static_cast<unsigned>(std::time(nullptr)));

    registerSdkCallbacks();

    lastTrayMessageType = 0;
    initTrayMenu();

    const ControllerEnvironment& environment = controllerEnvironment();
    connect(&trayAnimationTimer, &QTimer::timeout, this, &OstraGui::updateSystrayIcon);
    trayAnimationTimer.setSingleShot(false);
    // The animation timer is only configured here, while the periodic one below is also started.
    trayAnimationTimer.setInterval(environment.trayAnimationMs);

    connect(&periodicCheckTimer, &QTimer::timeout, this, &OstraGui::onPeriodicCheckTimer);
    periodicCheckTimer.setSingleShot(false);
    periodicCheckTimer.setInterval(environment.periodicCheckMs);
    periodicCheckTimer.start();
}

OstraGui::~OstraGui() {
    retryProvider = nullptr;
    {
        std::lock_guard<std::mutex> lock(backendMessagesMutex);
        backendMessages.clear();
    }

    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    // The SDK calls these callbacks on its own threads, so they are unregistered before the
    // services and the IPC client go.
    sdk.unregisterStatusCallback(*this);
    sdk.unregisterErrorCallback(*this);
    sdk.unregisterBackendMessageCallback(*this);
    sdk.unregisterTelemetryCallback(*this);
    sdk.unregisterCaptivePortalDetectionCallback(*this);

    // The unique_ptr owns the updater and autoUpdater only points to it, so both are cleared
    // together; the other two factory services follow the same pattern.
    ownedAutoUpdater.reset();
    autoUpdater = nullptr;

    // Waits out a hook call in progress on another thread; no line reaches us afterwards.
    jv::logging::setLogHandler(nullptr);

    ownedCustomizationManager.reset();
    customizationManager = nullptr;

    // Its destructor closes the channel: deleting it here closes it once, in this place.
    delete ipcClient;
    // The client is a child of this object; deleting it took it off the child list, so QObject's
    // destructor does not delete it again.
    ipcClient = nullptr;

    // Goes after the log handler is removed, since the hook's queued lines are sent through this
    // object.
    ownedDataPipelineSender.reset();
    dataPipelineSender = nullptr;

    delete trayMenu;
    trayMenu = nullptr;

    if (localeChangeNotificationEnabled) {
        HLXLogLine(JV::LogLevel::Debug, "OstraGui::deregisterForLocaleChangeNotification") << "";
        localeChangeNotificationEnabled = false;
    }

    // Joins the discovery thread while the members it may use still exist.
    deleteAppListResolver();

    httpSessionConfiguration.reset();
    httpSession.reset();
    // The queue owns its entries, and a code whose dialog answered false is still in it.
    qDeleteAll(errorQueue);
    errorQueue.clear();
}

bool OstraGui::event(QEvent* event) {
    // A queued call or signal may come from another thread (ThreadHandOver.h); the event
    // itself is one of the things handed over, so this comes before reading it.
    JV_RECEIVED_POSTS();
    return QObject::event(event);
}

bool OstraGui::init(bool sdkInitFailed) {
    constexpr const char* tag = "OstraGui::init";
    // The failure is passed on as VPN error 3 and init still returns true, but this path itself
    // opens no IPC channel, requests no site list and starts neither timer.
    if (sdkInitFailed) {
        HLXLogLine(JV::LogLevel::Info, tag) << "gui init, sdk init failed, try recovery";
        handleVpnErrorOccurred(QVariant(static_cast<int>(3)));
        return true;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "gui init";
    if (!ipcClient->init()) {
        HLXLogLine(JV::LogLevel::Error, tag) << "IPC failed to init";
        return false;
    }
    // The service pushes its site list only when the list changes: a GUI started after an
    // earlier client got it would show none. The SDK's "init" went out before this request.
    ipcClient->getSiteList();
    const ControllerEnvironment& environment = controllerEnvironment();
    // With this object as the context, a timer still pending when the controller is destroyed does
    // not fire.
    QTimer::singleShot(environment.oemNotificationDelayMs, this, &OstraGui::notifyAboutOEMInstallationIfNeeded);
    QTimer::singleShot(environment.ipcAuthFailureReportDelayMs, this, &OstraGui::reportIpcAuthFailureIfNeeded);
    return true;
}

void OstraGui::setWindowProperty(const char* name, const QVariant& value) {
    if (window) window->setProperty(name, value);
}

bool OstraGui::windowPropertyBool(const char* name, bool defaultValue) const {
    if (!window) return defaultValue;
    const QVariant value = window->property(name);
    // The default stands in for a missing property only; one that is set but not convertible gives
    // false.
    return value.isValid() ? value.toBool() : defaultValue;
}

int OstraGui::windowPropertyInt(const char* name, int defaultValue) const {
    if (!window) return defaultValue;
    const QVariant value = window->property(name);
    bool ok = false;
    const int number = value.toInt(&ok);
    // toInt fails for a missing property and for a value that is no number, so both give the
    // default: with -1, "abc" gives -1 and "12" gives 12.
    return ok ? number : defaultValue;
}

QString OstraGui::windowPropertyString(const char* name, const QString& defaultValue) const {
    if (!window) return defaultValue;
    const QVariant value = window->property(name);
    // A property set to an empty string is returned as it is, not replaced by the default.
    return value.isValid() ? value.toString() : defaultValue;
}

// Blocks the caller until the discovery thread ends, so it must not run on that thread. With no
// thread it does nothing, so it can be called again.
void OstraGui::deleteAppListResolver() {
    if (!appListResolverThread) return;
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::deleteAppListResolver") << "Delete resolver thread";
    // Destroying a std::thread that is still joinable ends the program, hence the join before the
    // reset.
    if (appListResolverThread->joinable()) appListResolverThread->join();
    appListResolverThread.reset();
    HLXLogLine(JV::LogLevel::Debug, "OstraGui::deleteAppListResolver") << "Deleted resolver thread";
}
