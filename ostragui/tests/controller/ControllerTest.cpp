// The controller's object: construction and destruction, init, the HTTPS session, the SDK
// callback bridge and the error-log hook, with the real SDK against its fake service.
#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <fstream>
#include <thread>

#include "common/http/HttpRequest.h"
#include "common/http/HttpSession.h"
#include "common/settings/SettingsManager.h"
#include "jvvpnsdk/JVVpnPrivate.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/ControllerFixture.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/RunCommand.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// Runs `call` on a thread of its own (as the SDK would) and waits for it to end.
void onOtherThread(const std::function<void()>& call) {
    // The thread gets its own copy of the function, but whatever the lambda captured by reference
    // still belongs to the caller. That works because the join below keeps the caller's frame
    // alive until the call has ended.
    std::thread thread(call);
    // After the join, whatever `call` posted is already in the GUI thread's event queue, so a test
    // can deliver it without waiting or polling.
    thread.join();
}

}  // namespace

// ---------------------------------------------------------------- construction, init, destruction

TEST_F(ControllerTest, ConstructionMakesTheServicesOnceAndStartsThePeriodicCheck) {
    // Must be set before makeController(): the timer is already running with this interval when
    // the constructor returns.
    controllerEnvironment().periodicCheckMs = 30;
    makeController();
    // The whole list is compared, so an extra service, a missing one, a second creation or another
    // order fails here.
    EXPECT_EQ((std::vector<std::string>{"createAutoUpdater", "createCustomizationManager|session",
                                        "createDataPipelineSender|delegate"}),
              factory->record.calls());
    // The second argument is the line's level, where a smaller number is more severe: 1 fatal, 2
    // error, 3 warning. A line with the right text at another level is not counted.
    EXPECT_EQ(1u, logs.count("OstraGui::OstraGui: ", 4));
    // No CA certificates in a test program: logged and tolerated, the session kept.
    EXPECT_EQ(1u, logs.count("OstraGui::initHttpsSession: CAs missing", 3));
    EXPECT_EQ(1u, logs.count("OstraGui::OstraGui: Failed to init GUI HTTPS session", 2));
    EXPECT_NE(nullptr, gui->httpsSession());
    // Zero is the state before a tray message has been shown; the init test below waits for this
    // value to change.
    EXPECT_EQ(0, gui->lastTrayMessageKind());

    // The periodic check runs from construction, without a window or init.
    ASSERT_TRUE(gui->periodicTimer().isActive());
    EXPECT_EQ(30, gui->periodicTimer().interval());
    EXPECT_FALSE(gui->periodicTimer().isSingleShot());
    QSignalSpy ticks(&gui->periodicTimer(), &QTimer::timeout);
    // Two ticks are needed to show that the timer repeats, since a single shot would also give the
    // first one.
    ASSERT_TRUE(processEventsUntil([&] { return ticks.count() >= 2; }));
}

// init(true) tells the controller that the SDK did not start. It then goes to the error handler
// instead of opening the IPC channel, and still returns true, so the caller carries on.
TEST_F(ControllerTest, InitAfterAFailedSdkStartOnlyRunsTheRecovery) {
    startServiceAndSdk();
    makeController();
    // Starting the SDK may already have sent an init request, so the number is taken here and
    // compared at the end rather than expected to be zero.
    const std::size_t before = service.countOf("init");
    // Has to exist before init(): the dialog opens inside that call, which would otherwise wait
    // for an answer that nobody gives.
    BoxAnswerer answerer;  // the restart dialog, closed without a choice
    ASSERT_TRUE(gui->init(true));
    EXPECT_EQ(1, answerer.answered());
    EXPECT_EQ(1u, logs.count("OstraGui::init: gui init, sdk init failed, try recovery", 4));
    // The recovery line begins with this same text and still must not be counted, so this matches
    // the full line of the normal path. Together with the check above it tells the two branches
    // apart.
    EXPECT_EQ(0u, logs.count("OstraGui::init: gui init"));
    EXPECT_EQ(0u, logs.countContaining("IpcClient::init"));
    EXPECT_EQ(0u, logs.countContaining("initUIResponseChannel"));
    // The recovery ran on the spot (the handler's own tag), and only once.
    EXPECT_EQ(1u, logs.countContaining("OstraGui::handleVpnErrorOccurred"));
    // Closing the dialog without a choice must not start the SDK again, so the service sees no
    // further init request.
    EXPECT_EQ(before, service.countOf("init"));
}

TEST_F(ControllerTest, InitOpensTheIpcChannelAndStartsTheTwoSingleShots) {
    // Both delays are shortened before the controller is made, so that the single shots started by
    // init() fire within the test's wait.
    controllerEnvironment().oemNotificationDelayMs = 0;
    controllerEnvironment().ipcAuthFailureReportDelayMs = 1;
    // Both single shots have something to do: an OEM reminder and a recent failure report.
    SettingsManager::instance().setBoolValue("OEMInstallationDetected", true);
    // The reminder is due for the pair "detected, but welcome not yet shown"; with this value true
    // there would be nothing left to remind of.
    SettingsManager::instance().setBoolValue("OEMWelcomeShown", false);
    // Ten seconds in the past, in whole seconds since the epoch, makes the stored failure a recent
    // one, which is the condition for reporting it.
    SettingsManager::instance().setLongLongValue("ClientAuthFailureTime", QDateTime::currentSecsSinceEpoch() - 10);
    SettingsManager::instance().setStringValue("ClientAuthFailureData", "auth failed");
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    EXPECT_EQ(1u, logs.count("OstraGui::init: gui init", 4));
    EXPECT_EQ(0u, logs.count("OstraGui::init: IPC failed to init"));
    // The two results come from separate timers, so the wait asks for both at once and does not
    // depend on which fires first.
    ASSERT_TRUE(processEventsUntil([&] {
        return gui->lastTrayMessageKind() == 8 && factory->record.count("sendErrorMessage|auth failed") == 1;
    }));
}

TEST_F(ControllerTest, DestroyedWithoutAWindowWhileTheServicePushes) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    // Counted on the GUI thread (the signal comes from the SDK's thread).
    int statuses = 0;
    // Naming the controller as context makes Qt queue the call to its thread, so the plain int
    // needs no lock. The connection also ends with the controller.
    QObject::connect(gui.get(), &OstraGui::connectionStatusChanged, gui.get(), [&](QVariant) { ++statuses; });
    // Neighbouring states differ, so each push is a real change of status and not a repeat of the
    // one before.
    for (int state : {4003, 4005, 4002, 4005}) {
        service.push(2, R"({"vpn_status_changed":{"selected_site":{"id":""},"state":)" + std::to_string(state) + "}}");
        service.push(2, R"({"traffic_update":{"bytes":)" + std::to_string(state) + "}}");
    }
    // One arrival proves that the callbacks are connected. The others are deliberately not
    // awaited, so some may still be on their way when the controller is destroyed.
    ASSERT_TRUE(processEventsUntil([&] { return statuses > 0; }));
    // More keep coming from the service's thread while the controller goes.
    std::atomic<bool> stop{false};
    // The lambda uses locals by reference and a joinable thread must not be destroyed, so nothing
    // that can return early, such as an ASSERT, belongs between here and the join.
    std::thread pusher([&] {
        for (int i = 0; i < 200 && !stop; ++i) service.push(2, R"({"traffic_update":{"bytes":)" + std::to_string(i) + "}}");
    });
    // Destroyed before `stop` is set, so that pushes overlap the destructor. Stopping the pusher
    // first would remove the very situation under test.
    gui.reset();
    stop = true;
    pusher.join();
    // Runs whatever is left in the event queue; a queued call that still referred to the destroyed
    // controller would show up here.
    jvguitest::flushEvents();
    EXPECT_EQ(1u, logs.count("IpcClient::close: "));
}

// ---------------------------------------------------------------- HTTPS session

namespace {

// A self-signed certificate for 127.0.0.1 (it is its own CA), made by openssl.
struct TestCertificate {
    std::string certPath, keyPath, pem;
    bool make() {
        // Certificate and key are written below the state root, next to the server script the test
        // puts there.
        const std::string dir = plat::stateRoot();
        certPath = dir + "/server.pem";
        keyPath = dir + "/server.key";
        const jvtest::CommandResult r = jvtest::runCommand(
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
            "-keyout " + keyPath + " -out " + certPath + " 2>&1");
        std::ifstream in(certPath);
        pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Both conditions count: openssl has to succeed, and the file has to be readable, because
        // its text is later handed over as the CA list.
        return r.exitCode == 0 && !pem.empty();
    }
};

// python3's ssl server answering every GET with the request's headers as JSON.
const char* const kEchoServer = R"PY(
import http.server, json, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = json.dumps(dict(self.headers.items())).encode()
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a): pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1], sys.argv[2])
s.socket = c.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.handle_request()
)PY";

}  // namespace

// Walks the session through failure, failure with a new session, success, and a repeated call that
// changes nothing. Then it sends one real request over the working session and checks the headers
// as the server received them.
TEST_F(ControllerTest, HttpsSessionSendsTheProductHeadersAndKeepsASuccessfulSession) {
    TestCertificate certificate;
    ASSERT_TRUE(certificate.make());
    std::string cas;  // none at construction, then the test certificate
    // Captured by reference, so assigning `cas` later changes what the next initHttpsSession()
    // reads, without making another controller.
    controllerEnvironment().caCertificates = [&] { return cas; };
    makeController();
    const auto failed = gui->httpsSession();
    ASSERT_NE(nullptr, failed);

    // After a failure a new session is made and tried again.
    EXPECT_FALSE(gui->initHttpsSession());
    EXPECT_NE(failed, gui->httpsSession());
    cas = certificate.pem;
    ASSERT_TRUE(gui->initHttpsSession());
    const auto working = gui->httpsSession();
    EXPECT_NE(failed, working);
    // Once a session works, a further call returns true and keeps the same object, so requests
    // already queued on it are not cut off by a replacement.
    EXPECT_TRUE(gui->initHttpsSession());
    EXPECT_EQ(working, gui->httpsSession());
    EXPECT_EQ(1u, logs.count("OstraGui::initHttpsSession: already initialized", 5));

    const std::string script = plat::stateRoot() + "/echo.py";
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before python3 opens it.
    std::ofstream(script) << kEchoServer;
    sdktest::Child server({"/usr/bin/python3", script, certificate.certPath, certificate.keyPath});
    // The script binds port 0, lets the system pick a free port, and prints it once the socket is
    // listening. Reading the line therefore gives the port and also shows that a connection will
    // be accepted.
    const std::string port = server.readLine();
    ASSERT_FALSE(port.empty());

    auto request = std::make_shared<Corvalt::HLX::HttpRequest>();
    auto options = std::make_shared<Corvalt::HLX::HttpRequestOptions>();
    options->url = "https://127.0.0.1:" + port + "/";
    request->setOptions(options);
    // The response callback may run on another thread. Body and flag are written under one lock,
    // so a waiter that sees `done` also sees the complete body.
    std::mutex mutex;
    bool done = false;
    std::string body;
    request->setCallback([&](Corvalt::HLX::ResponseCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(mutex);
        body.assign(args.body.begin(), args.body.end());
        done = true;
    });
    ASSERT_TRUE(working->queueRequest(request));
    ASSERT_TRUE(processEventsUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    }));
    // With exceptions turned off, malformed text gives a discarded value that is not an object, so
    // the next check fails and prints the body instead of throwing.
    const nlohmann::json headers = nlohmann::json::parse(body, nullptr, false);
    ASSERT_TRUE(headers.is_object()) << body;
    EXPECT_EQ(SettingsManager::readOnlyInstance().getUserAgent("app/9.9.9.9"), headers.value("User-Agent", ""));
    EXPECT_EQ(SettingsManager::getAcceptLanguage(), headers.value("Accept-Language", ""));
    // A missing header reads as an empty string, which would equal an empty expected value; this
    // check keeps the comparison above from passing that way.
    EXPECT_FALSE(headers.value("Accept-Language", "").empty());
}

// ---------------------------------------------------------------- the callback bridge

namespace {

// Spies on the controller's bridge signals, made fresh for each case so their counts start at
// zero. QSignalSpy connects directly and records on the emitting thread; the test reads the counts
// after that thread has been joined.
struct BridgeSpies {
    explicit BridgeSpies(OstraGui* gui)
        : status(gui, &OstraGui::connectionStatusChanged),
          error(gui, &OstraGui::vpnErrorOccurred),
          initFailed(gui, &OstraGui::sdkInitializationFailed),
          restart(gui, &OstraGui::deviceRestartRequired),
          backend(gui, &OstraGui::backendMessageReceived),
          telemetryEvent(gui, &OstraGui::sdkTelemetryEventReceived),
          telemetryError(gui, &OstraGui::sdkTelemetryErrorReceived),
          captive(gui, &OstraGui::captivePortalDetectedEventReceived) {}
    // The sum over all spies lets a case show that its own signal fired once and that none of the
    // others fired with it.
    int total() const {
        return status.count() + error.count() + initFailed.count() + restart.count() + backend.count() +
               telemetryEvent.count() + telemetryError.count() + captive.count();
    }
    QSignalSpy status, error, initFailed, restart, backend, telemetryEvent, telemetryError, captive;
};

// Declines to retry. What the test needs from it is its address, which the controller must hand
// back from currentRetryProvider().
class NoRetry final : public JVVpnSDK::IRetryProvider {
public:
    bool retryInitialization() override { return false; }
};

}  // namespace

// Table-driven: each entry runs one callback on a foreign thread, then compares the queued calls,
// signals and log lines it caused with the numbers in the table.
TEST_F(ControllerTest, EachCallbackGivesOneSignalOrOneQueuedCallOnTheGuiThread) {
    makeController();
    NoRetry retry;
    struct Case {
        const char* name;
        std::function<void(OstraGui&)> call;
        const char* signal;  // the spy that must hold one entry; null: a queued call or nothing
        QVariantList arguments;
        // Counts every queued call that reaches the controller, including the hand-over of an
        // error line to telemetry, so a callback that starts logging errors needs a higher number
        // here.
        int metaCalls;       // queued deliveries to the controller
        const char* logLine; // null: no line of its own
    };
    // Three outcomes occur. "flag" has a path and posts one call, "flag without path" just logs
    // and posts none, and "error" emits its signal with the kind, 5, while the code 77 is not
    // among the arguments.
    const std::vector<Case> cases = {
        {"bytes", [](OstraGui& g) { g.onVpnByteCountChange(12345); }, nullptr, {}, 1,
         "OstraGui::onVpnByteCountChange: byte count:12345"},
        {"status", [](OstraGui& g) { g.onVpnConnectionStatusChange(JVVpnSDK::IVpnStatusCallback::Connecting); },
         "status", {QVariant(3)}, 1, nullptr},
        {"enabled", [](OstraGui& g) { g.onVpnEnabledStatusChange(true); }, nullptr, {}, 1,
         "OstraGui::onVpnEnabledStatusChange: isEnabled:yes"},
        {"tracking", [](OstraGui& g) { g.onTrackingProtectionChange(false); }, nullptr, {}, 1,
         "OstraGui::onTrackingProtectionChange: isEnabled:no"},
        {"browsing", [](OstraGui& g) { g.onBrowsingProtectionChange(true); }, nullptr, {}, 1,
         "OstraGui::onBrowsingProtectionChange: isEnabled:yes"},
        {"null site", [](OstraGui& g) { g.onCurrentSiteChange(nullptr); }, nullptr, {}, 1,
         "OstraGui::onCurrentSiteChange: siteId:"},
        {"site config", [](OstraGui& g) { g.onSiteConfigChange(); }, nullptr, {}, 1, "OstraGui::onSiteConfigChange: "},
        {"protocols", [](OstraGui& g) { g.onSupportedVpnProtocolsChange(); }, nullptr, {}, 1,
         "OstraGui::onSupportedVpnProtocolsChange: "},
        {"protocol", [](OstraGui& g) { g.onVpnProtocolChange(JVVpnSDK::IkeV2); }, nullptr, {}, 1,
         "OstraGui::onVpnProtocolChange: protocol:3"},
        {"killswitch", [](OstraGui& g) { g.onKillswitchEnabledChange(true); }, nullptr, {}, 1,
         "OstraGui::onKillswitchEnabledChange: killswitch enabled:yes"},
        {"tracking https", [](OstraGui& g) { g.onTrackingProtectionHttpsModeChange(JVVpnSDK::Disabled); }, nullptr,
         {}, 0, "OstraGui::onTrackingProtectionHttpsModeChange: tracking protection HTTPS mode:2"},
        {"browsing https", [](OstraGui& g) { g.onBrowsingProtectionHttpsModeChange(JVVpnSDK::Enabled); }, nullptr,
         {}, 0, "OstraGui::onBrowsingProtectionHttpsModeChange: browsing protection HTTPS mode:1"},
        {"flag", [](OstraGui& g) { g.onSiteFlagChange("fi", "/tmp/flag_fi.png"); }, nullptr, {}, 1,
         "OstraGui::onSiteFlagChange: flagId:fi"},
        {"flag without path", [](OstraGui& g) { g.onSiteFlagChange("se", nullptr); }, nullptr, {}, 0,
         "OstraGui::onSiteFlagChange: flagId:se"},
        {"flag failed", [](OstraGui& g) { g.onSiteFlagDownloadFailed("no", "/x"); }, nullptr, {}, 0,
         "OstraGui::onSiteFlagDownloadFailed: flagId:no"},
        {"bypass", [](OstraGui& g) { g.onVpnBypassApplicationsChange(); }, nullptr, {}, 1,
         "OstraGui::onVpnBypassApplicationsChange: "},
        {"lowered", [](OstraGui& g) { g.onTemporarilyLoweredProtectionEnabledChange(true); }, nullptr, {}, 0,
         "OstraGui::onTemporarilyLoweredProtectionEnabledChange: lowered protection enabled:yes"},
        {"automatic", [](OstraGui& g) { g.onAutomaticSiteSelectionChange(false); }, nullptr, {}, 0,
         "OstraGui::onAutomaticSiteSelectionChange: automatic site selection enabled:no"},
        {"startup", [](OstraGui& g) { g.onConnectAtStartupChange(true); }, nullptr, {}, 1,
         "OstraGui::onConnectAtStartupChange: connect at startup enabled:yes"},
        // These two handlers log an error line: its hand-over to telemetry is a second queued call.
        {"init failed", [&](OstraGui& g) { g.onInitializationFailed(&retry); }, "initFailed", {}, 2, nullptr},
        {"error", [](OstraGui& g) { g.onError(JVVpnSDK::IVpnErrorCallback::ErrorKind5, 77); }, "error",
         {QVariant(5)}, 1, nullptr},
        {"restart", [](OstraGui& g) { g.onDeviceRestartRequired(); }, "restart", {}, 2, nullptr},
        {"captive", [](OstraGui& g) { g.onCaptivePortalDetected(); }, "captive", {}, 1,
         "OstraGui::onCaptivePortalDetected: "},
    };
    MetaCallCounter counter;
    // The filter sees events before the controller handles them, so it can count the queued calls
    // and note the thread they arrive on.
    gui->installEventFilter(&counter);
    BoxAnswerer answerer;  // the handlers' dialogs, closed without a choice
    for (int round = 0; round < 2; ++round) {
        if (round == 1) gui->registerSdkCallbacks();  // a second registration changes nothing
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (round ? " (registered twice)" : ""));
            BridgeSpies spies(gui.get());
            counter.count = 0;
            // Log lines pile up over both rounds: the "bytes" line goes from 0 to 1 in the first
            // and from 1 to 2 in the second, so the check is for one more than before.
            const std::size_t linesBefore = c.logLine ? logs.count(c.logLine) : 0;
            onOtherThread([&] { c.call(*gui); });
            // Everything was posted before the thread ended: one pass delivers it all.
            QCoreApplication::sendPostedEvents(gui.get());
            EXPECT_EQ(c.metaCalls, counter.count);
            EXPECT_EQ(0, counter.offGuiThread);
            EXPECT_EQ(c.signal ? 1 : 0, spies.total());
            if (c.signal) {
                const std::map<std::string, QSignalSpy*> byName = {
                    {"status", &spies.status}, {"error", &spies.error}, {"initFailed", &spies.initFailed},
                    {"restart", &spies.restart}, {"captive", &spies.captive}};
                // at() throws for a name missing from the map, so a new case that uses the backend
                // or telemetry spies must add them above.
                QSignalSpy* spy = byName.at(c.signal);
                ASSERT_EQ(1, spy->count());
                EXPECT_EQ(c.arguments, spy->at(0));
            }
            if (c.logLine) EXPECT_EQ(linesBefore + 1, logs.count(c.logLine));
        }
    }
    EXPECT_EQ(&retry, gui->currentRetryProvider());
    // Dialogs opened by the handlers may still be up. They are closed here, and the wait lets the
    // event loop finish removing them before the next test.
    for (HLXDialog* dialog : HLXDialog::liveDialogs()) dialog->close();
    ASSERT_TRUE(processEventsUntil([] { return HLXDialog::liveDialogs().empty(); }));
}

TEST_F(ControllerTest, ServiceNotificationsCrossToTheGuiThreadAsSignals) {
    startServiceAndSdk();
    makeController();
    // Recorded on the GUI thread, where the queued deliveries arrive; the emitting thread is
    // noted under a mutex.
    QList<QVariantList> backend, telemetryEvent, telemetryError;
    QList<QVariant> status;
    std::mutex threadsMutex;
    std::vector<QThread*> statusThreads;
    // One signal is observed twice. This direct connection runs on the emitting thread and notes
    // which one it is; the default connection below is queued and records the value on the GUI
    // thread.
    QObject::connect(gui.get(), &OstraGui::connectionStatusChanged, gui.get(),
            [&](QVariant) {
                std::lock_guard<std::mutex> lock(threadsMutex);
                statusThreads.push_back(QThread::currentThread());
            }, Qt::DirectConnection);
    QObject::connect(gui.get(), &OstraGui::connectionStatusChanged, gui.get(), [&](QVariant v) { status << v; });
    QObject::connect(gui.get(), &OstraGui::backendMessageReceived, gui.get(),
                     [&](bool e, bool u, QString t, QString m, QString url, QString urlText, QString id) {
                         backend << QVariantList({e, u, t, m, url, urlText, id});
                     });
    QObject::connect(gui.get(), &OstraGui::sdkTelemetryEventReceived, gui.get(),
                     [&](QString id, QString data) { telemetryEvent << QVariantList({id, data}); });
    QObject::connect(gui.get(), &OstraGui::sdkTelemetryErrorReceived, gui.get(),
                     [&](QString error) { telemetryError << QVariantList({error}); });
    const std::string message =
        R"({"backend_error_with_text":{"message":"Text %","motd_id":"%","reason":"info","title":"Title","url":"https://example.test/","url_text":"More"}})";
    for (const char* id : {"m1", "m2"}) {
        // The first replacement fills the message and the second the motd_id, because the search
        // starts over and the first mark is gone: "m1" gives "Text m1" with the id "m1".
        std::string text = message;
        text.replace(text.find('%'), 1, id);
        text.replace(text.find('%'), 1, id);  // two texts: a repeated one would be dropped
        service.push(2, text);
    }
    // Both texts are filled in here, while the next event has no error text; the pair shows that
    // the error text decides which signal is emitted.
    service.push(2, R"({"telemetry_event":{"error_category":3,"error_data":"broken","event_data":"ctx","event_id":"e1"}})");
    service.push(2, R"({"telemetry_event":{"error_category":0,"error_data":"","event_data":"ctx2","event_id":"e2"}})");
    service.push(2, R"({"vpn_status_changed":{"selected_site":{"id":""},"state":4005}})");
    // State 4005 arrives as 4. Just the last status is compared, because earlier ones may have
    // been reported before the push.
    ASSERT_TRUE(processEventsUntil([&] {
        return backend.size() == 2 && telemetryError.size() == 1 && telemetryEvent.size() == 1 && !status.isEmpty() &&
               status.last() == QVariant(4);
    }));
    {
        // Emitted on the SDK's thread, never the GUI thread.
        std::lock_guard<std::mutex> lock(threadsMutex);
        // The list cannot be empty here: the direct connection was made first, so a thread is
        // noted before the status awaited above is queued.
        for (QThread* thread : statusThreads) EXPECT_NE(qApp->thread(), thread);
    }

    const QRegularExpression braced("^\\{[0-9a-f-]{36}\\}$");
    QStringList ids;
    for (const QVariantList& args : backend) {
        ASSERT_EQ(7, args.size());
        const QString text = ids.isEmpty() ? "Text m1" : "Text m2";
        // Compares the six predictable arguments. The seventh is an id the controller generates,
        // in braced UUID form and unrelated to the motd_id, so it is checked by pattern.
        EXPECT_EQ(QVariantList({false, false, "Title", text, "https://example.test/", "More"}), args.mid(0, 6));
        const QString id = args.at(6).toString();
        EXPECT_TRUE(braced.match(id).hasMatch()) << id.toStdString();
        ASSERT_NE(nullptr, gui->backendMessage(id));
        ids << id;
    }
    EXPECT_NE(ids.at(0), ids.at(1));
    EXPECT_EQ(2u, gui->backendMessageCount());
    // Messages stay stored under their id until they are taken; taking one removes it, so the
    // lookup that follows finds nothing.
    EXPECT_TRUE(gui->takeBackendMessage(ids.at(0)));
    EXPECT_EQ(nullptr, gui->backendMessage(ids.at(0)));

    // An error text takes the error path only, even with context data.
    EXPECT_EQ(QVariantList({"broken"}), telemetryError.at(0));
    EXPECT_EQ(QVariantList({"e2", "ctx2"}), telemetryEvent.at(0));
}

// ---------------------------------------------------------------- error-log hook

TEST_F(ControllerTest, ErrorLinesReachTelemetryOnceAndTheSendersOwnErrorsComeBack) {
    makeController();
    // Runs inside each error send. If this line were passed on like other errors, each send would
    // cause another and the queue would never empty.
    factory->record.duringErrorSend = [] {
        HLXLogLine(JV::LogLevel::Error, "RecordingSender") << "send failed";
    };
    HLXLogLine(JV::LogLevel::Error, "HookTest") << "marker level two";
    HLXLogLine(JV::LogLevel::Warning, "HookTest") << "marker level three";
    HLXLogLine(JV::LogLevel::Fatal, "HookTest") << "marker level one";
    // From another thread too.
    onOtherThread([] { HLXLogLine(JV::LogLevel::Error, "HookTest") << "marker from a thread"; });
    // This line was logged last and queued calls arrive in order, so once it has been sent the
    // earlier ones have been handled too.
    ASSERT_TRUE(processEventsUntil([&] {
        return factory->record.count("sendErrorMessage|HookTest: marker from a thread") == 1;
    }));
    jvguitest::flushEvents();
    EXPECT_EQ(1u, factory->record.count("sendErrorMessage|HookTest: marker level two"));
    EXPECT_EQ(1u, factory->record.count("sendErrorMessage|HookTest: marker level one"));
    EXPECT_EQ(0u, factory->record.count("sendErrorMessage|HookTest: marker level three"));
    // The sender's own error lines went to the log, not back into telemetry.
    EXPECT_GE(logs.count("RecordingSender: send failed", 2), 3u);
    EXPECT_EQ(0u, factory->record.count("sendErrorMessage|RecordingSender"));
    // Nothing may stay behind in the pending list after delivery, neither a sent line nor one of
    // the sender's own.
    EXPECT_EQ(0u, gui->pendingErrorLogLines());

    // Once the controller is gone, no line reaches it.
    gui.reset();
    // The bare prefix counts error sends of whatever text, so a line that slipped through in
    // another form would also change the number.
    const std::size_t sent = factory->record.count("sendErrorMessage|");
    HLXLogLine(JV::LogLevel::Error, "HookTest") << "after the controller";
    jvguitest::flushEvents();
    EXPECT_EQ(sent, factory->record.count("sendErrorMessage|"));
}
