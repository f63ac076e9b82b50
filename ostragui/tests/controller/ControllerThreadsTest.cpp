// The controller's threads, also under ThreadSanitizer: made and destroyed while the fake
// service pushes, the SDK callbacks arriving on other threads while the GUI thread takes what
// they stored, the error-log hook set and cleared while other threads log, the bypass-app
// discovery thread started, merged and joined (also by the destructor).
#include <QRegularExpression>
#include <QSet>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "common/settings/SettingsManager.h"
#include "common/winutil/WinFolders.h"
#include "ostragui/tests/controller/ControllerFixture.h"
#include "platform/StateRoot.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Debian's Qt is not built with ThreadSanitizer: reports made only of Qt's own frames are
// suppressed (the file says which and why); reports in our code stay.
extern "C" const char* __tsan_default_options() { return "suppressions=" JV_GUI_TSAN_SUPPRESSIONS; }
#endif
#endif

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// A thread that runs `step` (with its running count) as often as the GUI thread allows it, so
// the work overlaps what the GUI thread does meanwhile without flooding anything. Stopped and
// joined when it goes: a failed assertion never leaves it running.
class BudgetedThread {
public:
    explicit BudgetedThread(std::function<void(int)> step) : step_(std::move(step)), thread_([this] { run(); }) {}
    ~BudgetedThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // `count` more steps.
    void allow(int count) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            budget_ += count;
        }
        wake_.notify_all();
    }

private:
    void run() {
        for (int i = 0;; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || budget_ > 0; });
                if (stop_) return;
                --budget_;
            }
            step_(i);
        }
    }

    const std::function<void(int)> step_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int budget_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// One step: a status, a traffic count, a telemetry event and a backend message from the fake
// service's sender thread.
void pushNotifications(sdktest::FakeService& service, int i) {
    const std::string n = std::to_string(i);
    const int state = i % 2 ? 4005 : 4003;
    service.push(2, R"({"vpn_status_changed":{"selected_site":{"id":""},"state":)" + std::to_string(state) + "}}");
    service.push(2, R"({"traffic_update":{"bytes":)" + n + "}}");
    service.push(2, R"({"telemetry_event":{"error_category":0,"error_data":"","event_data":"c)" + n +
                        R"(","event_id":"e)" + n + R"("}})");
    service.push(2, R"({"backend_error_with_text":{"message":"Text )" + n + R"(","motd_id":"m)" + n +
                        R"(","reason":"info","title":"Title","url":"","url_text":""}})");
}

// What reached the GUI thread through the controller's bridge signals.
struct BridgeArrivals {
    int statuses = 0;
    int telemetryEvents = 0;
    QStringList backendIds;
    int offGuiThread = 0;

    void watch(OstraGui* gui) {
        const auto onGuiThread = [this] {
            if (QThread::currentThread() != qApp->thread()) ++offGuiThread;
        };
        QObject::connect(gui, &OstraGui::connectionStatusChanged, gui, [this, onGuiThread](QVariant) {
            onGuiThread();
            ++statuses;
        });
        QObject::connect(gui, &OstraGui::sdkTelemetryEventReceived, gui, [this, onGuiThread](QString, QString) {
            onGuiThread();
            ++telemetryEvents;
        });
        QObject::connect(gui, &OstraGui::backendMessageReceived, gui,
                         [this, onGuiThread](bool, bool, QString, QString, QString, QString, QString id) {
                             onGuiThread();
                             backendIds << id;
                         });
    }
};

}  // namespace

class ControllerThreadsTest : public ControllerTest {};

TEST_F(ControllerThreadsTest, MadeAndDestroyedWhileTheServicePushes) {
    ASSERT_TRUE(service.start("{}"));
    BudgetedThread pusher([this](int i) { pushNotifications(service, i); });
    constexpr int kControllers = 4;
    for (int round = 0; round < kControllers; ++round) {
        SCOPED_TRACE("controller " + std::to_string(round));
        // The program's SDK lives as long as its controller: the controller's end closes it.
        ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
        // Pushes before the controller exists meet its construction and its callbacks'
        // registration; those after it must reach it.
        pusher.allow(10);
        makeController();
        ASSERT_TRUE(gui->init(false));
        BridgeArrivals arrivals;
        arrivals.watch(gui.get());
        pusher.allow(10);
        ASSERT_TRUE(processEventsUntil([&] {
            return arrivals.statuses > 0 && arrivals.telemetryEvents > 0 && !arrivals.backendIds.isEmpty();
        })) << arrivals.statuses << " statuses, " << arrivals.telemetryEvents << " telemetry events, "
            << arrivals.backendIds.size() << " backend messages";
        EXPECT_EQ(0, arrivals.offGuiThread);
        // The GUI thread takes a message while the SDK's thread may be adding the next.
        const QString first = arrivals.backendIds.first();
        EXPECT_TRUE(gui->backendMessage(first) == nullptr || gui->takeBackendMessage(first));
        EXPECT_EQ(nullptr, gui->backendMessage(first));
        // Destroyed while the rest still comes.
        pusher.allow(10);
        gui.reset();
        EXPECT_EQ(static_cast<std::size_t>(round + 1), logs.count("IpcClient::close: "));
    }
    jvguitest::flushEvents();
}

TEST_F(ControllerThreadsTest, CallbacksFromManyThreadsArriveOnTheGuiThreadOnce) {
    SettingsManager::instance().setBoolValue("CaptivePortalDialogEnabled", false);
    makeController();
    BridgeArrivals arrivals;
    arrivals.watch(gui.get());
    constexpr int kThreads = 3;
    constexpr int kCalls = 60;
    {
        std::vector<std::thread> sdkThreads;
        for (int t = 0; t < kThreads; ++t)
            sdkThreads.emplace_back([&] {
                for (int i = 0; i < kCalls; ++i) {
                    OstraGui& g = *gui;
                    g.onVpnConnectionStatusChange(i % 2 ? JVVpnSDK::IVpnStatusCallback::Connecting
                                                        : JVVpnSDK::IVpnStatusCallback::Connected);
                    g.onVpnByteCountChange(i);
                    g.onCurrentSiteChange(nullptr);
                    g.onSiteFlagChange("fi", "/tmp/flag_fi.png");
                    g.onBackendInfoMessageReceived(nullptr);
                    g.onCaptivePortalDetected();
                }
            });
        // Meanwhile the GUI thread delivers and its handler drops repeated messages (erasing
        // them while the SDK threads insert).
        const int total = kThreads * kCalls;
        EXPECT_TRUE(processEventsUntil([&] {
            return arrivals.statuses == total && arrivals.backendIds.size() == total &&
                   logs.count("OstraGui::handleCaptivePortalDetected: Captive portal dialog disabled") ==
                       static_cast<std::size_t>(total);
        }));
        for (std::thread& thread : sdkThreads) thread.join();
    }
    jvguitest::flushEvents();
    const int total = kThreads * kCalls;
    EXPECT_EQ(total, arrivals.statuses);
    EXPECT_EQ(0, arrivals.offGuiThread);
    EXPECT_EQ(static_cast<std::size_t>(total), logs.count("OstraGui::updateTraffic: Ignored as window is not set"));
    // Each message its own braced id; the first is shown and kept, every later one is the same
    // (empty) text within the repeat window: acknowledged and erased on the GUI thread.
    ASSERT_EQ(total, arrivals.backendIds.size());
    EXPECT_EQ(total, QSet<QString>(arrivals.backendIds.begin(), arrivals.backendIds.end()).size());
    const QRegularExpression braced("^\\{[0-9a-f-]{36}\\}$");
    for (const QString& id : arrivals.backendIds) EXPECT_TRUE(braced.match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(1u, gui->backendMessageCount());
    EXPECT_EQ(static_cast<std::size_t>(total - 1),
              logs.count("OstraGui::handleBackendMessage: Same message shown already recently"));
}

TEST_F(ControllerThreadsTest, ErrorLogHookSetAndClearedWhileOtherThreadsLog) {
    // The sender's own failure, logged on the GUI thread while it sends: never comes back.
    factory->record.duringErrorSend = [] { HLXLogLine(JV::LogLevel::Error, "RecordingSender") << "send failed"; };
    constexpr int kLoggers = 2;
    std::vector<std::unique_ptr<BudgetedThread>> loggers;
    for (int t = 0; t < kLoggers; ++t)
        loggers.push_back(std::make_unique<BudgetedThread>([t](int i) {
            HLXLogLine(JV::LogLevel::Error, "HookThread") << "line " << t << "." << i;
            HLXLogLine(JV::LogLevel::Warning, "HookThread") << "warning " << t << "." << i;
        }));
    const auto allow = [&](int count) {
        for (auto& logger : loggers) logger->allow(count);
    };
    constexpr int kControllers = 4;
    for (int round = 0; round < kControllers; ++round) {
        SCOPED_TRACE("controller " + std::to_string(round));
        const std::size_t before = factory->record.count("sendErrorMessage|HookThread: line ");
        allow(20);
        makeController();  // sets the hook while the loggers may run
        // Lines logged from here on find the hook set.
        allow(20);
        ASSERT_TRUE(processEventsUntil(
            [&] { return factory->record.count("sendErrorMessage|HookThread: line ") > before; }));
        allow(20);
        gui.reset();  // clears it while they may run
    }
    loggers.clear();
    // Nothing reaches a destroyed controller, not even what it had queued.
    const std::size_t sent = factory->record.count("sendErrorMessage|");
    HLXLogLine(JV::LogLevel::Error, "HookThread") << "after the controllers";
    jvguitest::flushEvents();
    EXPECT_EQ(sent, factory->record.count("sendErrorMessage|"));

    // Each line sent at most once; warnings and the sender's own lines never.
    std::set<std::string> lines;
    for (const std::string& call : factory->record.calls()) {
        if (call.rfind("sendErrorMessage|", 0) != 0) continue;
        EXPECT_TRUE(lines.insert(call).second) << call;
        EXPECT_EQ(0u, call.find("sendErrorMessage|HookThread: line ")) << call;
    }
    EXPECT_GE(lines.size(), static_cast<std::size_t>(kControllers));
    EXPECT_GT(logs.count("RecordingSender: send failed", 2), 0u);
}

TEST_F(ControllerThreadsTest, DiscoveryThreadIsJoinedAfterItsMergeAndByTheDestructor) {
    const std::string startMenu = QString::fromStdU16String(winutil::getShellFolderPath(winutil::StartMenu)).toStdString();
    ASSERT_FALSE(startMenu.empty());
    plat::makeDirectories(startMenu + "/Tools");
    const std::string tool = startMenu + "/Tools/tool.exe";
    std::ofstream(tool) << "MZ";
    plat::makeDirectories(plat::statePath("no-flatpak"));
    qputenv("JV_FLATPAK_INSTALLATIONS", QByteArray::fromStdString(plat::statePath("no-flatpak")));

    constexpr int kControllers = 3;
    for (int round = 0; round < kControllers; ++round) {
        SCOPED_TRACE("controller " + std::to_string(round));
        makeController();
        QQmlEngine engine;
        std::unique_ptr<QQuickWindow> window(makeWindow(
            engine, "import QtQuick.Window 2.15\nWindow { property bool pKnownAppsDiscoveryFinished: true }"));
        ASSERT_NE(nullptr, window);
        gui->setWindowObject(window.get());
        QObject::connect(gui.get(), &OstraGui::vpnBypassAppsManagementStartPhaseCompleted, gui.get(),
                         &OstraGui::completeStartVpnBypassAppsManagement, Qt::QueuedConnection);
        const std::size_t joined = logs.count("OstraGui::deleteAppListResolver: Deleted resolver thread");
        // Merged on the GUI thread, then joined there; the window learns when the list is complete
        // (its known-apps spinner stops on it).
        gui->startVpnBypassAppsManagement();
        EXPECT_FALSE(window->property("pKnownAppsDiscoveryFinished").toBool());
        ASSERT_TRUE(processEventsUntil([&] {
            return logs.count("OstraGui::deleteAppListResolver: Deleted resolver thread") == joined + 1;
        }));
        EXPECT_TRUE(window->property("pKnownAppsDiscoveryFinished").toBool());
        int index = -1;
        EXPECT_NE(nullptr, gui->allApps().findAppByIndexOrId(index, QString::fromStdString(tool)));
        // Started again and destroyed at once: the destructor joins it, whatever it has done.
        gui->startVpnBypassAppsManagement();
        gui.reset();
        window.reset();
        EXPECT_EQ(joined + 2, logs.count("OstraGui::deleteAppListResolver: Deleted resolver thread"));
        jvguitest::flushEvents();
    }
    qunsetenv("JV_FLATPAK_INSTALLATIONS");
}
