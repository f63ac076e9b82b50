/*
 * Runs the GUI process from its command line to its exit code. The stages build on each other:
 * settings and render mode fix the environment, which must be complete before the application
 * object exists, and the translator, instance check, QML engine, SDK and controller follow. Any
 * stage may return early, and the locals are then destroyed in reverse order, which the event
 * filter, the engine and the controller rely on. An SDK failure either ends the start or lets it
 * go on in a recovery state, where the controller is initialised but never given the window.
 */
#include "ostragui/app/Startup.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/device/CommonHelpers.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/app/HighDpiSetup.h"
#include "ostragui/app/MainWindowCheck.h"
#include "ostragui/app/QVelmoraApplication.h"
#include "ostragui/app/QmlTypes.h"
#include "ostragui/app/QtHelpers.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/app/SingleInstanceChecker.h"
#include "ostragui/app/StartupSupport.h"
#include "ostragui/app/StartupSwitches.h"
#include "ostragui/app/WindowHeapRelease.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/core/CustomNativeEventFilter.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/engine/JV3DSurfaceFormat.h"
#include "ostragui/engine/host/JV3DHostCallbacks.h"
#include "ostragui/i18n/VelmoraTranslator.h"
#include "ostragui/models/HLXAppIconProvider.h"

namespace {

constexpr const char* kTag = "start";
constexpr int kSoftwareRenderMode = 2;
constexpr JVVpnSDK::IVpnErrorCallback::VpnError kInvalidInstallation =
    static_cast<JVVpnSDK::IVpnErrorCallback::VpnError>(5);

// Falls back to the key itself while there is no translator, so a message box still shows
// something that can be looked up.
QString translated(const char* key) {
    return processTranslator() ? processTranslator()->translate("", key) : QString::fromLatin1(key);
}

void bringOtherGuiInstanceToForegroundIfNeeded(bool startMinimized) {
    constexpr const char* tag = "bringOtherGuiInstanceToForegroundIfNeeded";
    // A minimized start asked for no window, so the running instance is left as it is.
    if (startMinimized) {
        HLXLogLine(JV::LogLevel::Info, tag) << "already running minimized";
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "";
    if (!JVVpnSDK::JVVpnPrivate::instance().bringOtherUiInstanceToForeground())
        HLXLogLine(JV::LogLevel::Error, tag) << "Failed to bring other instance to foreground";
}

// Removes the native event filter from the dispatcher when start leaves, however it leaves.
class NativeFilterInstallation {
public:
    NativeFilterInstallation() = default;
    NativeFilterInstallation(const NativeFilterInstallation&) = delete;
    NativeFilterInstallation& operator=(const NativeFilterInstallation&) = delete;
    void install(CustomNativeEventFilter* filter) {
        // There is no dispatcher before the application object exists; filter_ then stays null and
        // the destructor has nothing to undo.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            dispatcher->installNativeEventFilter(filter);
            filter_ = filter;
        }
    }
    ~NativeFilterInstallation() {
        if (filter_ == nullptr) return;
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(filter_);
    }

private:
    CustomNativeEventFilter* filter_ = nullptr;
};

// Somewhere to show the window: an X11 or Wayland display, or a platform Qt was told to use.
bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty does not count. DISPLAY=":0" passes, and so does
        // QT_QPA_PLATFORM="offscreen" without any display.
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int start(int argc, char** argv) {
    // 1. Customization: nothing is logged before it (the log's name comes from it).
    if (!HLXCustomizationConfig::loadCustomizationData(true)) return 0;
    // 2.
    setupLogging();
    setupNotifications();
    // 3.
    DrawingHelper::setMinimizedStartEnabled(false);
    // 4.
    RenderingErrorActionHandler actionHandler;
    RenderingErrorHandler& renderingErrorHandler = RenderingErrorHandler::instance();
    // Comes before the switches are applied, so a mode they choose is not overwritten by the
    // stored one.
    renderingErrorHandler.initialize(&actionHandler);
    // 5.
    const StartupSwitches switches = applyStartupSwitches(
        std::vector<std::string>(argv, argv + argc),
        [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    const bool restart = switches.restart;
    bool sdkInitFailed = false;
    // 6, 7, 8.
    renderingErrorHandler.handleRenderingEnvironmentVariables();
    // Needs the final render mode, so it follows the switches; only mode 2 passes true.
    setupJV3DHostCallbacks(renderingErrorHandler.renderMode() == kSoftwareRenderMode);
    QtHelpers::setLibraryPaths();
    // 9. The GUI reads the settings only (the service writes them).
    const SettingsManager& settings = SettingsManager::readOnlyInstance();
    // 10.
    if (DrawingHelper::isMinimizedStartEnabled() && !restart &&
        !settings.getBoolValueOrDefault(HLXSettingsKeys::LaunchVelmoraWhenSystemStarts.name, true)) {
        // Reached only by a minimized start that is no restart, with the setting off. A missing
        // setting counts as on, so it does not stop the start.
        HLXLogLine(JV::LogLevel::Info, kTag) << "Exiting because not allowed to run at startup";
        return 0;
    }
    // 11, 12.
    const HighDpiSettings dpi = readHighDpiSettings(settings);
    applyHighDpiSettings(dpi);
    jv3d::setDefaultSurfaceFormat();
    // A session without a display (a text console's) has nowhere to show the window, and Qt
    // would abort: the program ends with its reason instead.
    if (!hasDisplay()) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "No display to show the window on, exiting";
        return 1;
    }
    // 13. Qt installs translators only into an existing application: the language is chosen
    // here, the tables are installed right after the application object.
    if (!processTranslator()) processTranslator() = std::make_shared<VelmoraTranslator>();
    // Falls back to "en" when no language is stored.
    VelmoraTranslator::setCurrentLanguage(
        QString::fromStdString(settings.getStringValueOrDefault(HLXSettingsKeys::Language.name, "en")));
    // 14.
    QVelmoraApplication application(argc, argv);
    // A closed Trace Atlas window is destroyed: its heap goes back to the system.
    WindowHeapRelease windowHeapRelease;
    // A filter on the application object sees the events of every object in the GUI thread, so
    // each window is covered without being registered.
    application.installEventFilter(&windowHeapRelease);
    QtHelpers::setupApplication();
    applyApplicationIdToQt();
    VelmoraTranslator::installDefaultTranslator();
    processTranslator()->loadCurrentLanguage();
    // 15.
    if (!CommonHelpers::setCorrectOpenSslConfPath()) {
        HLXLogLine(JV::LogLevel::Error, kTag) << "Failed to set OpenSSL conf path. Exiting...";
        return 0;
    }
    if (CommonHelpers::isInOEMAuditMode()) {
        HLXLogLine(JV::LogLevel::Warning, kTag) << "Exiting because running in Audit mode.";
        return 0;
    }
    // 16.
    SingleRunningInstanceChecker instanceChecker;
    // Also true when the segment could not be created, so that start ends here too. The checker is
    // a local of this function and keeps the segment until start returns.
    if (instanceChecker.anotherInstanceExistsAlready(restart)) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "application already running, exiting";
        bringOtherGuiInstanceToForegroundIfNeeded(DrawingHelper::isMinimizedStartEnabled());
        return 0;
    }
    // 17, 18.
    DrawingHelper drawingHelper;
    CustomNativeEventFilter nativeEventFilter(drawingHelper);
    // Declared after the filter and the application, hence destroyed before both: the filter is
    // taken out of a live dispatcher before it goes away itself.
    NativeFilterInstallation filterInstallation;
    QQmlApplicationEngine engine;
    // Qt searches the translator installed last first. It does not take ownership; the
    // process-wide shared pointer keeps the object alive.
    QCoreApplication::installTranslator(processTranslator().get());
    renderingErrorHandler.setTranslator(processTranslator());
    engine.addImageProvider(QStringLiteral("appicons"), new HLXAppIconProvider);
    if (dpi.highDpiScaling) filterInstallation.install(&nativeEventFilter);
    // 19.
    JVVpnSDK::JVVpn& sdk = JVVpnSDK::JVVpn::instance();
    // Three outcomes on failure: an invalid installation ends the start, and so does any failure
    // after a restart. A first start carries on with sdkInitFailed set, so the controller can
    // attempt recovery.
    if (!sdk.initialize(nullptr, nullptr, nullptr, nullptr)) {
        HLXLogLine(JV::LogLevel::Fatal, kTag) << "Failed to init SDK";
        if (sdk.initializationErrorReason() == kInvalidInstallation) {
            HLXLogLine(JV::LogLevel::Error, kTag) << "Invalid installation, reinstall needed";
            showErrorMessageBox(translated("desktop_error_reinstall"));
            return -1;
        }
        if (restart) {
            HLXLogLine(JV::LogLevel::Error, kTag) << "Exiting because app is not initialized properly after app restart";
            showErrorMessageBox(translated("desktop_error_service_communication_failed_after_app_restart"));
            return -1;
        }
        sdkInitFailed = true;
    }
    // 20.
    std::shared_ptr<OstraGui> gui = std::make_shared<OstraGui>();
    // Has to precede engine.load(), because the root document is resolved against the registered
    // types.
    registerOstraQmlTypes();
    // Closing the window must not end the program; the event loop runs until something quits it
    // explicitly.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // 21.
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Loading main UI";
    engine.load(QUrl(QStringLiteral("qrc:///main.qml")));
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Done loading main UI";
    // A qrc document loads synchronously, so the root objects can be read at once. The list is
    // empty if loading failed, and the cast gives null if the first root is no window.
    const QList<QObject*> roots = engine.rootObjects();
    QQuickWindow* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    // 22.
    if (window == nullptr) {
        const QString text = translated("desktop_error_failed_to_create_window");
        HLXLogLine(JV::LogLevel::Error, kTag) << text;
        showErrorMessageBox(text);
        return -1;
    }
    switch (waitForWindowToDraw(*window)) {
    case WindowDrawState::NoSceneGraph:
        HLXLogLine(JV::LogLevel::Warning, kTag) << "SceneGraph not initialized";
        // The result is not needed: whether a successor was launched or the error was shown, this
        // process is finished.
        renderingErrorHandler.handleRenderingError();
        return -1;
    case WindowDrawState::NoOpenGlContext:
        renderingErrorHandler.handleRenderingError();
        return -1;
    // Only a restarted process goes on to record its mode as working, now that it is known to
    // draw; an ordinary start leaves the stored mode alone.
    case WindowDrawState::Drawing:
        break;
    }
    // 23.
    if (restart) renderingErrorHandler.storeCurrentRenderModeAsWorking();
    // Asks Qt to keep the scene graph and the context while the window is hidden, so showing it
    // again need not rebuild them.
    window->setPersistentSceneGraph(true);
    window->setPersistentOpenGLContext(true);
    // 24.
    if (!gui->init(sdkInitFailed)) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "IPC channel reserved";
        return -1;
    }
    if (sdkInitFailed) {
        HLXLogLine(JV::LogLevel::Info, kTag) << "Doing SDK init failure recovery, UI not set visible";
    } else {
        // From here on the application shares ownership of the controller, and library errors
        // reach it. In recovery neither happens.
        application.setWindowAndGui(window, gui);
        gui->setWindow(&application, window, DrawingHelper::isMinimizedStartEnabled(), &drawingHelper);
    }
    // 25.
    HLXLogLine(JV::LogLevel::Info, kTag) << "***** starting app.exec() *****";
    const int result = application.exec();
    // Drops the application's reference and stops the forwarding of library log lines. Without
    // this the reset below would leave the controller alive until the application object is
    // destroyed, after the engine.
    application.setWindowAndGui(nullptr, nullptr);
    // The controller goes before the engine and its window.
    gui.reset();
    return result;
}
