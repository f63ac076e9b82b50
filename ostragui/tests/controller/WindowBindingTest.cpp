// Binding the main window: the window's signals reach the controller's slots by signature,
// the first properties and refreshes, the environment and settings switches, a start
// minimised, and the connection state handed over. The real SDK and IPC client against the
// fake service; the window is the contract fixture (ostragui/testsupport/ContractWindow.qml).
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "common/customization/HLXCustomizationConfig.h"
#include "jvvpnsdk/JVVpn.h"
#include "ostragui/app/RenderingErrorHandler.h"
#include "ostragui/core/DrawingHelper.h"
#include "ostragui/tests/controller/ControllerFixture.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// The binding's table as the window and the controller declare it: (signal, slot, queued).
struct Binding {
    // Signature of a signal on the window. It is looked up with methodOf on the window's
    // meta-object, so it may be declared in the QML or inherited from QWindow.
    const char* signal;
    // Signature of the slot on the controller. It need not share the signal's name:
    // checkUpdatesFromUI() goes to handleUpdateCheck() and updateNow() to
    // installLatestAvailableUpdate().
    const char* slot;
    bool queued;
};
// Fifty rows. Three of the signals, screenChanged(QScreen*), activeChanged() and
// visibleChanged(bool), are inherited from QWindow; the other 47 are the fixture's own, which is
// the number the first test expects. A new signal needs a row here, a higher count there and an
// entry in kSignals of WindowContractTest.cpp.
const Binding kBindings[] = {
    {"screenChanged(QScreen*)", "onScreenChanged(QScreen*)", false},
    {"closeClicked()", "close()", false},
    {"exitClicked()", "quit()", false},
    {"minimizeClicked()", "minimize()", false},
    {"minimizeViaMenuClicked()", "minimizeViaMenu()", false},
    {"appWindowSizeChanged()", "updateScalingRatio()", true},
    {"startVpn(QString)", "startVpn(QString)", false},
    {"stopVpn()", "stopVpn()", false},
    {"browsingProtectionClicked(bool)", "browsingProtectionClicked(bool)", false},
    {"trackingProtectionClicked(bool)", "trackingProtectionClicked(bool)", false},
    {"getProtectionLogStatus(bool)", "getProtectionLogStatus(bool)", false},
    {"changeProtectionLogState(bool)", "changeProtectionLogState(bool)", false},
    {"clearProtectionLog()", "clearProtectionLog()", false},
    {"exportProtectionGraph()", "exportProtectionGraph()", false},
    {"protectionLogRequested()", "protectionLogRequested()", false},
    {"protectionLogSiteImageRequested(QString)", "protectionLogSiteImageRequested(QString)", false},
    {"newLanguageSelected(QString)", "newLanguageSelected(QString)", false},
    {"openResourceFileInExternalEditor(QString)", "openResourceFileInExternalEditor(QString)", false},
    {"onViewActivated(QString,bool)", "onViewActivated(QString,bool)", false},
    {"onApplicationActionInUI(QString)", "onApplicationActionInUI(QString)", false},
    {"onApplicationActionInUIWithParams(QString,QVariant)", "onApplicationActionInUIWithParams(QString,QVariant)", false},
    {"onApplicationActionInUIWithParamsForThisAction(QString,QVariant)",
     "onApplicationActionInUIWithParamsForThisAction(QString,QVariant)", false},
    {"onApplicationActionInUIWithParamsForGivenContext(QString,QString,QVariant)",
     "onApplicationActionInUIWithParamsForGivenContext(QString,QString,QVariant)", false},
    {"connectVelmoraWhenStartedClicked(bool)", "connectVelmoraWhenStartedClicked(bool)", false},
    {"launchVelmoraAtStartupClicked(bool)", "launchVelmoraAtStartupClicked(bool)", false},
    {"notificationsEnabledClicked(bool)", "notificationsEnabledClicked(bool)", false},
    {"improveServiceEnabledClicked(bool)", "improveServiceEnabledClicked(bool)", false},
    {"killswitchEnabledClicked(bool)", "killswitchEnabledClicked(bool)", false},
    {"siteChanged(QString,bool,bool)", "siteChanged(QString,bool,bool)", false},
    {"activeChanged()", "activeChanged()", false},
    {"sendLogs()", "sendLogs()", false},
    {"sendEmail(QString)", "sendEmail(QString)", false},
    {"checkUpdatesFromUI()", "handleUpdateCheck()", false},
    {"updateNow()", "installLatestAvailableUpdate()", false},
    {"oemWelcomeScreenClosed()", "oemWelcomeScreenClosed()", false},
    {"tutorialAboutOnButtonShown()", "tutorialAboutOnButtonShown()", false},
    {"tutorialAboutLocationsShown()", "tutorialAboutLocationsShown()", false},
    {"manageTrustedNetworks()", "manageTrustedNetworks()", false},
    {"toggleIsTrustedNetwork(int,QString,bool)", "toggleIsTrustedNetwork(int,QString,bool)", false},
    {"trustedNetworksManagementCompleted()", "handleTrustedNetworksManagementCompleted()", false},
    {"manageVpnBypassApps()", "startVpnBypassAppsManagement()", false},
    {"toggleIsVpnBypassApp(int,int,QString,bool)", "toggleIsVpnBypassApp(int,int,QString,bool)", false},
    {"vpnBypassAppsManagementCompleted()", "handleVpnBypassAppsManagementCompleted()", false},
    {"vpnBypassAppsManagementCanceled()", "handleVpnBypassAppsManagementCanceled()", false},
    {"bypassAppAddedViaFileBrowser(QUrl)", "handleBypassAppAddedViaFileBrowser(QUrl)", false},
    {"resetCompatibilityMode()", "resetCompatibilityMode()", false},
    {"copyToClipboard(QString)", "copyToClipboard(QString)", false},
    {"vpnProtocolSelected(int,int)", "vpnProtocolSelected(int,int)", false},
    {"onMotdDialogClose(QString,bool)", "onMotdDialogClose(QString,bool)", false},
    {"visibleChanged(bool)", "windowVisibleChanged(bool)", false},
};

// Finds a method by signature on the object's class or its base classes. An unknown signature
// gives index -1 and so an invalid QMetaMethod; callers must check isValid() before using it.
QMetaMethod methodOf(const QObject* object, const char* signature) {
    const QMetaObject* meta = object->metaObject();
    return meta->method(meta->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()));
}

class WindowBindingTest : public ControllerTest {
protected:
    void TearDown() override {
        // The controller has been given raw pointers to the windows and to drawingHelper, so it
        // goes while both still exist.
        gui.reset();  // before its windows
        windows.clear();
        ::unsetenv("VELMORA_RENDER_TIMEOUT");
        ControllerTest::TearDown();
    }
    // Creates one more contract window on the shared engine; the fixture owns it until TearDown,
    // and the caller gets a borrowed pointer. A test may call this several times to bind fresh
    // windows to the same controller. EXPECT is used because ASSERT cannot return from a function
    // with a result, so a failed load is reported and yields null.
    QQuickWindow* newWindow() {
        QQmlComponent component(&engine, QUrl::fromLocalFile(JV_SOURCE_DIR "/ostragui/testsupport/ContractWindow.qml"));
        auto* created = qobject_cast<QQuickWindow*>(component.create());
        EXPECT_NE(nullptr, created) << component.errorString().toStdString();
        windows.emplace_back(created);
        return created;
    }
    // Brings things up in the order they depend on each other: the fake service and SDK, then the
    // controller, then its init. No window is bound yet, so each test chooses its own setWindow
    // arguments.
    void startAndInit(const std::string& script = "{}") {
        startServiceAndSdk(script);
        makeController();
        ASSERT_TRUE(gui->init(false));
    }
    std::size_t calls(const std::string& prefix) const { return factory->record.count(prefix); }

    QQmlEngine engine;
    // Declared after the engine so that, on destruction in reverse order, the QML windows would
    // still go before the engine that created them.
    std::vector<std::unique_ptr<QQuickWindow>> windows;
    DrawingHelper drawingHelper;
};

}  // namespace

// Checks the table against the fixture in both directions, then the queued connection, then each
// row. The row check takes the connections apart, so anything that needs a live binding has to
// come before it.
TEST_F(WindowBindingTest, EverySignalReachesItsSlotBySignatureOnce) {
    startAndInit();
    QQuickWindow* window = newWindow();
    ASSERT_NE(nullptr, window);
    gui->setWindow(nullptr, window, false, &drawingHelper);

    // Every signal the fixture itself declares (property notifications aside) is a row below.
    std::set<std::string> tabled;
    for (const Binding& binding : kBindings) tabled.insert(binding.signal);
    const QMetaObject* meta = window->metaObject();
    int declared = 0;
    // Starting at methodOffset() leaves out what the window inherits, which is why the three
    // QWindow signals in the table are not counted here.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        const std::string signature = method.methodSignature().toStdString();
        // Nine is the length of "Changed()". A signal is skipped when what precedes that ending
        // names a property: pVersionChanged() gives pVersion and is skipped, while
        // appWindowSizeChanged() gives appWindowSize, which is no property, and stays in the
        // count. The size test comes first so that the subtraction cannot wrap around.
        const bool notifier = signature.size() > 9 && signature.compare(signature.size() - 9, 9, "Changed()") == 0 &&
                              meta->indexOfProperty(signature.substr(0, signature.size() - 9).c_str()) >= 0;
        if (notifier) continue;
        ++declared;
        EXPECT_EQ(1u, tabled.count(signature)) << signature;
    }
    // The loop reports a declared signal that has no row; this total also catches a signal that
    // has gone from the fixture, which the loop alone would pass over.
    EXPECT_EQ(47, declared);

    // The one queued connection: a queued call reaches the controller, nothing runs at once.
    MetaCallCounter counter;
    gui->installEventFilter(&counter);
    QSignalSpy sizeChanges(window, SIGNAL(appWindowSizeChanged()));
    // Invoking a signal by name emits it. The spy then proves that the emission took place, so a
    // counter still at 0 means the slot call is waiting in the event queue and not that nothing
    // was sent.
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "appWindowSizeChanged"));
    ASSERT_EQ(1, sizeChanges.count());
    EXPECT_EQ(0, counter.count);
    ASSERT_TRUE(processEventsUntil([&] { return counter.count >= 1; }));
    gui->removeEventFilter(&counter);

    // Each row is exactly one connection from that signal to that slot (a disconnect finds it
    // once).
    for (const Binding& binding : kBindings) {
        const QMetaMethod signal = methodOf(window, binding.signal);
        const QMetaMethod slot = methodOf(gui.get(), binding.slot);
        // These must be ASSERTs: QObject::disconnect takes an invalid QMetaMethod as a wildcard,
        // so a misspelt row would otherwise remove other rows' connections and still report
        // success.
        ASSERT_TRUE(signal.isValid()) << binding.signal;
        ASSERT_TRUE(slot.isValid()) << binding.slot;
        EXPECT_TRUE(QObject::disconnect(window, signal, gui.get(), slot)) << binding.signal;
        EXPECT_FALSE(QObject::disconnect(window, signal, gui.get(), slot)) << binding.signal << " twice";
    }
    EXPECT_EQ(0u, logs.countContaining("Cannot connect"));
}

// Binds a visible window with the minimised argument false and a drawing helper, then follows the
// effects from the log and the window's properties to the events sent and the requests received by
// the service.
TEST_F(WindowBindingTest, BindingWritesTheFirstPropertiesAndRunsTheFirstRefreshes) {
    startAndInit();
    QQuickWindow* window = newWindow();
    window->show();
    gui->setWindow(nullptr, window, false, &drawingHelper);

    EXPECT_EQ(1u, logs.count("OstraGui::setWindow: set window", 4));
    EXPECT_EQ(JV_BUILD_VERSION, window->property("pVersion").toString().toStdString());
    // This customization names no application: the window names the product.
    ASSERT_EQ("", HLXCustomizationConfig::appName());
    EXPECT_EQ("Velmora", HLXCustomizationConfig::sdkProductName());
    EXPECT_EQ("Velmora", window->property("pAppName").toString().toStdString());
    EXPECT_FALSE(window->property("pCompatibilityModeEnabled").toBool());
    EXPECT_FALSE(window->property("pBeta").toBool());
    // Holds with VELMORA_RENDER_TIMEOUT unset, which is why TearDown removes the variable after
    // each test.
    EXPECT_TRUE(window->property("pAllowedAnimations").toBool());
    EXPECT_FALSE(window->property("pOptimizeAnimations").toBool());
    // The controller watches the window's events; the window is brought forward.
    EXPECT_TRUE(drawingHelper.isAppActivated());
    EXPECT_TRUE(window->isVisible());
    EXPECT_DOUBLE_EQ(1.0, window->opacity());
    // The launch event, the opt-out view once, and the two requests to the service.
    EXPECT_EQ(1u, calls("sendLaunchEvent"));
    EXPECT_EQ(1u, calls("sendViewOpened|optout"));
    EXPECT_EQ(0u, calls("sendViewOpened|optin"));
    // The requests arrive at the service asynchronously, so the test runs the event loop until
    // both have been counted once.
    ASSERT_TRUE(processEventsUntil([&] {
        return service.countOf("get_protection_log_status") == 1 && service.countOf("ImproveServiceOptInOutStatusSentOnce") == 1;
    }));
    // The filter prints one line for each matching request, so this text proves both that the
    // request was not forced and that there was a single one; two would give "false\nfalse\n".
    EXPECT_EQ("false\n", service.jq("select(.request | has(\"get_protection_log_status\")) | "
                                     ".request.get_protection_log_status.forced"));
    EXPECT_EQ(1u, logs.count("OstraGui::getProtectionLogStatus: ", 4));
}

// With no window, binding stops early: it logs the fact, sends no launch event and leaves
// boundWindow() null.
TEST_F(WindowBindingTest, ANullWindowOnlyStoresTheHelpers) {
    startAndInit();
    gui->setWindow(nullptr, nullptr, false, &drawingHelper);
    EXPECT_EQ(1u, logs.count("OstraGui::setWindow: No window", 3));
    EXPECT_EQ(0u, calls("sendLaunchEvent"));
    EXPECT_EQ(nullptr, gui->boundWindow());
}

TEST_F(WindowBindingTest, StartingMinimizedClosesTheWindowAndStillRefreshes) {
    startAndInit();
    QQuickWindow* window = newWindow();
    window->show();
    // Waits until the window is really on screen, so that its being hidden afterwards is the work
    // of setWindow.
    ASSERT_TRUE(processEventsUntil([&] { return window->isExposed(); }));
    gui->setWindow(nullptr, window, true, &drawingHelper);
    EXPECT_FALSE(window->isVisible());
    // The opposite of the normal start, where the same helper reports the application as
    // activated.
    EXPECT_FALSE(drawingHelper.isAppActivated());
    EXPECT_EQ(JV_BUILD_VERSION, window->property("pVersion").toString().toStdString());
    EXPECT_EQ(1u, calls("sendLaunchEvent"));
    ASSERT_TRUE(processEventsUntil([&] { return service.countOf("get_protection_log_status") == 1; }));
}

// The variable takes effect at binding time, so each case sets it first and then binds a new
// window to the same controller. 99 is the last number that keeps animations on and 100 the first
// that turns them off; text that is no number, an empty value and an unset variable leave them on.
TEST_F(WindowBindingTest, RenderTimeoutAbove99TurnsAnimationsOff) {
    startAndInit();
    struct Case {
        const char* value;  // nullptr: unset
        bool animations;
    };
    for (const Case& c : {Case{"100", false}, Case{"250", false}, Case{"99", true}, Case{"abc", true},
                          Case{"", true}, Case{nullptr, true}}) {
        // Empty and unset are separate cases: setenv with "" leaves the variable present, and only
        // unsetenv removes it.
        if (c.value) ::setenv("VELMORA_RENDER_TIMEOUT", c.value, 1);
        else ::unsetenv("VELMORA_RENDER_TIMEOUT");
        QQuickWindow* window = newWindow();
        gui->setWindow(nullptr, window, true, nullptr);
        EXPECT_EQ(c.animations, window->property("pAllowedAnimations").toBool()) << (c.value ? c.value : "unset");
    }
}

TEST_F(WindowBindingTest, ADifferingSdkStatusIsHandedToTheConnectionHandler) {
    startAndInit();
    // Attached before the first binding so that a status handed over during setWindow is seen.
    QSignalSpy statusChanges(gui.get(), &OstraGui::connectionStatusChanged);
    // Both unknown at start: nothing.
    gui->setWindow(nullptr, newWindow(), true, nullptr);
    EXPECT_EQ(0, statusChanges.count());

    service.control(
        R"(2 {"current_service_status":{"automatic_site_selection_enabled":false,"browsing_protection_enabled":false,)"
        R"("browsing_protection_https_mode":0,"bypass_apps":[],"bypass_supported":false,"bytes_transferred":0,)"
        R"("connect_at_startup_enabled":false,"current_vpn_protocol":1,"killswitch_enabled":false,)"
        R"("lowered_protection_enabled":false,"protection_statistics":{"harmful_sites":0,"tracking_attempts":0},)"
        R"("reboot_required":false,"selected_site":{"id":""},"state":4002,"supported_vpn_protocols":[1,3],)"
        R"("tracking_protection_enabled":false,"tracking_protection_https_mode":0}})");
    // The SDK's own report reaches the controller's state: binding then finds no difference.
    const int disconnected = static_cast<int>(JVVpnSDK::IVpnStatusCallback::Disconnected);
    // Waits for both sides, since the SDK's status and the controller's copy need not change at
    // the same moment. Binding before they agree could find a difference and break the next check.
    ASSERT_TRUE(processEventsUntil([&] {
        return JVVpnSDK::JVVpn::instance().getVpnConnectionStatus() == JVVpnSDK::IVpnStatusCallback::Disconnected &&
               gui->currentVpnState() == disconnected;
    }));
    // Drops signals caused by the report itself, leaving only what the next binding emits.
    statusChanges.clear();
    gui->setWindow(nullptr, newWindow(), true, nullptr);
    EXPECT_EQ(0, statusChanges.count());
    // The controller's state differs from the SDK's: the SDK's is handed over.
    gui->setVpnState(3);
    gui->setWindow(nullptr, newWindow(), true, nullptr);
    ASSERT_EQ(1, statusChanges.count());
    EXPECT_EQ(static_cast<int>(JVVpnSDK::IVpnStatusCallback::Disconnected), statusChanges.at(0).at(0).value<QVariant>().toInt());
}

// Software rendering alone gives compatibility mode; software rendering together with warp mode
// does not. The flags belong to a shared instance and are read at binding, so each window keeps
// the value it was bound with, even though both are checked after warp mode is switched back off.
TEST_F(WindowBindingTest, SoftwareRenderingShowsAsCompatibilityMode) {
    startAndInit();
    RenderingErrorHandler::instance().setIsSoftwareRenderingMode(true);
    QQuickWindow* software = newWindow();
    gui->setWindow(nullptr, software, true, nullptr);
    RenderingErrorHandler::instance().setIsWarpMode(true);
    QQuickWindow* warp = newWindow();
    gui->setWindow(nullptr, warp, true, nullptr);
    RenderingErrorHandler::instance().setIsWarpMode(false);
    EXPECT_TRUE(software->property("pCompatibilityModeEnabled").toBool());
    EXPECT_FALSE(warp->property("pCompatibilityModeEnabled").toBool());
}
