// The telemetry sender with the real telemetry library: uploads reach the test backend's
// data-pipeline endpoint (127.0.0.1:443 inside a network namespace of the test's own), the
// controller's delegate is a thread-safe double, and the clock is pinned where time matters.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QMetaObject>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "BRX_Datapipeline/tests/TelemetryBackend.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "ostragui/services/DataPipelineSender.h"
#include "ostragui/services/DataPipelineSenderThread.h"
#include "ostragui/services/IDataPipelineSenderDelegate.h"
#include "ostragui/services/ServiceClock.h"
#include "ostragui/tests/services/ServicesTestSupport.h"

using Datapipeline::Json;

// Qt and GLib are not built with ThreadSanitizer: their own locking around posted events and
// wake-up descriptors is invisible to it, so what they allocate, free, read and write for
// another thread looks racy (qt-glib.tsan.supp). Our code's accesses stay checked.
extern "C" const char* __tsan_default_options() { return "suppressions=" JV_QT_TSAN_SUPPRESSIONS; }

namespace {

// Answers like the controller; any thread. getDataPipelineUrl can be held to keep the thread busy.
class DelegateDouble : public IDataPipelineSenderDelegate {
public:
    std::atomic<bool> analytics{true};

    bool isImproveServiceEnabled() override { return analytics.load(); }
    std::wstring getDataPipelineUrl() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++urlReads_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
        return url_;
    }
    bool isDataPipelineAllowed() override { return true; }
    void DataPipelineSender_OnSentToServer() override {}
    std::wstring getApplicationData() override { return analytics ? L"{\"protection\":\"off\"}" : L"{}"; }
    void getConsent(bool& productImprovement, bool& offers, bool& tips) override {
        productImprovement = analytics.load();
        offers = false;
        tips = false;
    }
    std::wstring getOperatorId() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return tenant_;
    }

    void setTenant(const std::wstring& tenant) {
        std::lock_guard<std::mutex> lock(mutex_);
        tenant_ = tenant;
    }
    void setUrl(const std::wstring& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
    }
    void hold(bool held) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    // Waits until the sender thread asked for the address while held.
    void waitForUrlRead() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return urlReads_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::wstring url_ = L"127.0.0.1";
    std::wstring tenant_ = L"666";
    bool held_ = false;
    int urlReads_ = 0;
};

// One call at a time from the test thread onto the sender thread. It travels through an
// atomic and a lock of ours, which ThreadSanitizer sees (Qt's event posting it cannot).
struct SenderThreadCall {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};
std::atomic<SenderThreadCall*> pendingCall{nullptr};

// Runs `work` on the sender thread after everything queued before, and waits for it.
void onSenderThread(DataPipelineSender& sender, const std::function<void()>& work) {
    SenderThreadCall call;
    call.work = work;
    pendingCall.store(&call, std::memory_order_release);
    QMetaObject::invokeMethod(sender.senderThread(), [] {
        SenderThreadCall* running = pendingCall.load(std::memory_order_acquire);
        running->work();
        std::lock_guard<std::mutex> guard(running->lock);
        running->done = true;
        running->finished.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> guard(call.lock);
    call.finished.wait(guard, [&] { return call.done; });
    pendingCall.store(nullptr, std::memory_order_release);
}

// Returns once the sender thread has handled everything queued before.
void drain(DataPipelineSender& sender) { onSenderThread(sender, [] {}); }

// The events of every upload to the data-pipeline endpoint, in order.
std::vector<Json> uploads(const dptest::TelemetryBackend& backend) {
    std::vector<Json> out;
    for (const Json& request : backend.requests())
        if (request["path"] == "/upstream/v2") out.push_back(Json::parse(request["body"].get<std::string>()));
    return out;
}

std::vector<std::string> actionIds(const Json& upload) {
    std::vector<std::string> ids;
    for (const Json& event : upload)
        ids.push_back(event.contains("application_action") ? event["application_action"]["action_id"].get<std::string>()
                                                           : event["type"].get<std::string>());
    return ids;
}

using dptest::inNetworkNamespace;

struct Backend {
    Backend() : server(443) {
        svctest::application();
        DataPipelineSenderThread::resetPeriodicStateForTesting();
        if (server.up()) server.pinOwnCertificate();
    }
    dptest::TelemetryBackend server;
};

#define RUN_IN_NAMESPACE(Name)                                                                    \
    TEST(DataPipelineSender, Name) {                                                              \
        const auto result = inNetworkNamespace("DataPipelineSenderChild.DISABLED_" #Name);        \
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output; \
    }

TEST(DataPipelineSenderChild, DISABLED_PeriodicSendAfterFirstAndFifth) {
    Backend backend;
    ASSERT_TRUE(backend.server.up());
    DelegateDouble delegate;
    ServiceClock::setFixedMsForTesting(1800000000000);
    {
        DataPipelineSender sender(&delegate);
        for (int i = 1; i <= 6; ++i) {
            sender.sendApplicationActionWithValue(QStringLiteral("action%1").arg(i), QStringLiteral("n"),
                                                  QString::number(i));
            drain(sender);
        }
        // Not another upload after 21600 s; one after more than that, and none on a clock gone back.
        ServiceClock::setFixedMsForTesting((1800000000 + 21600) * 1000LL);
        sender.sendViewOpened(QStringLiteral("home"));
        drain(sender);
        EXPECT_EQ(uploads(backend.server).size(), 2u);
        ServiceClock::setFixedMsForTesting((1800000000 + 21601) * 1000LL);
        sender.sendViewOpened(QStringLiteral("settings"));
        drain(sender);
        ServiceClock::setFixedMsForTesting(1000000000000);
        sender.sendViewOpened(QStringLiteral("about"));
        drain(sender);
    }
    const auto sent = uploads(backend.server);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(actionIds(sent[0]), (std::vector<std::string>{"action1"}));
    EXPECT_EQ(actionIds(sent[1]), (std::vector<std::string>{"action2", "action3", "action4", "action5", "action6"}));
    EXPECT_EQ(sent[0][0]["application_action"]["context"], (Json{{"n", "1"}}));
    EXPECT_EQ(sent[0][0]["tenant_id"], "666");
    EXPECT_EQ(sent[0][0]["application"]["name"], "VelmoraForWindows");
    EXPECT_EQ(sent[0][0]["source"], "velmora");
    EXPECT_EQ(sent[2].size(), 2u);  // home and settings
}
RUN_IN_NAMESPACE(PeriodicSendAfterFirstAndFifth)

TEST(DataPipelineSenderChild, DISABLED_ErrorsAreCutAndTrackedOncePer300Seconds) {
    Backend backend;
    ASSERT_TRUE(backend.server.up());
    DelegateDouble delegate;
    delegate.analytics = false;  // errors go out without consent
    const QString error = QString(700, QLatin1Char('e')) + QString(100, QLatin1Char('z'));
    ServiceClock::setFixedMsForTesting(1800000000000);
    DataPipelineSender sender(&delegate);
    sender.sendErrorMessage(error);
    drain(sender);
    ServiceClock::setFixedMsForTesting((1800000000 + 299) * 1000LL);
    sender.sendErrorMessage(error);
    drain(sender);
    ServiceClock::setFixedMsForTesting((1800000000 + 300) * 1000LL);
    sender.sendErrorMessage(error);
    drain(sender);
    const auto sent = uploads(backend.server);
    ASSERT_EQ(sent.size(), 2u);
    for (const Json& upload : sent) {
        ASSERT_EQ(upload.size(), 1u);
        EXPECT_EQ(upload[0]["application_action"]["action_id"], "ErrorLogged");
        EXPECT_EQ(upload[0]["error"]["message"], std::string(500, 'e'));
        EXPECT_EQ(upload[0]["error"]["reason"], "Generic");
        EXPECT_EQ(upload[0]["error"]["code"], "Log");
    }
    // The history forgets texts past their quiet period.
    ServiceClock::setFixedMsForTesting((1800000000 + 1000) * 1000LL);
    for (int i = 0; i < 3; ++i) {
        sender.sendErrorMessage(QStringLiteral("other %1").arg(i));
        drain(sender);
    }
    ServiceClock::setFixedMsForTesting((1800000000 + 2000) * 1000LL);
    sender.sendErrorMessage(QStringLiteral("last"));
    drain(sender);
    int size = -1;
    DataPipelineSenderThread* thread = sender.senderThread();
    onSenderThread(sender, [&] { size = thread->errorHistorySize(); });
    EXPECT_EQ(size, 1);
}
RUN_IN_NAMESPACE(ErrorsAreCutAndTrackedOncePer300Seconds)

TEST(DataPipelineSenderChild, DISABLED_WithoutConsentOnlyAlwaysTrackedNames) {
    Backend backend;
    ASSERT_TRUE(backend.server.up());
    DelegateDouble delegate;
    delegate.analytics = false;
    DataPipelineSender sender(&delegate);
    sender.sendViewOpened(QStringLiteral("optout"));
    drain(sender);
    ASSERT_EQ(uploads(backend.server).size(), 1u);  // at once
    sender.sendApplicationAction(QStringLiteral("connect"), QJsonDocument(QJsonObject{{"a", 1}}));
    sender.sendViewOpened(QStringLiteral("settings"));
    emit sender.sendToServer();
    drain(sender);
    sender.sendAliveEvent();
    drain(sender);
    // An empty address sends nothing, also for the names sent at once.
    delegate.setUrl(L"");
    sender.sendApplicationAction(QStringLiteral("optin"), QJsonDocument());
    drain(sender);
    const auto sent = uploads(backend.server);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[0][0]["user_interaction"]["view_id"], "optout");
    EXPECT_EQ(actionIds(sent[1]), (std::vector<std::string>{"event:alive"}));
    EXPECT_EQ(sent[1][0]["application_action"]["context"], (Json{{"analytics_enabled", false}}));
}
RUN_IN_NAMESPACE(WithoutConsentOnlyAlwaysTrackedNames)

TEST(DataPipelineSenderChild, DISABLED_NewTenantReopensBeforeSending) {
    Backend backend;
    ASSERT_TRUE(backend.server.up());
    DelegateDouble delegate;
    delegate.setTenant(L"tenant-a");
    DataPipelineSender sender(&delegate);
    sender.sendApplicationAction(QStringLiteral("first"), QJsonDocument());  // first event: sent
    sender.sendApplicationAction(QStringLiteral("second"), QJsonDocument());
    drain(sender);
    delegate.setTenant(L"tenant-b");
    sender.sendApplicationAction(QStringLiteral("optin"), QJsonDocument());  // tracked, then sent
    sender.sendApplicationAction(QStringLiteral("optout"), QJsonDocument());
    drain(sender);
    const auto sent = uploads(backend.server);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(actionIds(sent[1]), (std::vector<std::string>{"second", "optin"}));
    EXPECT_EQ(sent[1][1]["tenant_id"], "tenant-a");  // tracked before the send re-opened
    EXPECT_EQ(actionIds(sent[2]), (std::vector<std::string>{"optout"}));
    EXPECT_EQ(sent[2][0]["tenant_id"], "tenant-b");
}
RUN_IN_NAMESPACE(NewTenantReopensBeforeSending)

// No backend needed: an empty cache sends nothing, but a new tenant still re-opens the session.
TEST(DataPipelineSender, AbortRacingReinitialisation) {
    svctest::application();
    jv::logging::setLogLevel(4);  // the aborter's debug lines would flood the output
    DelegateDouble delegate;
    DataPipelineSender sender(&delegate);
    DataPipelineSenderThread* thread = sender.senderThread();
    std::atomic<bool> stop{false};
    std::thread aborter([&] {
        while (!stop.load()) thread->abortSending();
    });
    for (int i = 0; i < 200; ++i) {
        delegate.setTenant(std::to_wstring(i));
        emit sender.sendToServer();
    }
    drain(sender);
    stop = true;
    aborter.join();
    delegate.setUrl(L"");
    sender.sendLaunch();
    drain(sender);
}

// The settings name the cache with '\\': the file lies in the settings' folder, and no file of
// that literal name appears in the working folder.
TEST(DataPipelineSender, CacheFileLiesInTheSettingsFolder) {
    svctest::application();
    DelegateDouble delegate;
    {
        DataPipelineSender sender(&delegate);
        sender.sendLaunch();
        drain(sender);
    }
    const std::string cache = SettingsManager::readOnlyInstance().getDataPipelineCacheFileName();
    ASSERT_NE(cache.find('\\'), std::string::npos) << cache;
    struct stat info {};
    EXPECT_EQ(::stat(HLXFilePath(cache).forwardSlashPath().c_str(), &info), 0) << cache;
    EXPECT_NE(::stat(cache.c_str(), &info), 0) << cache;
}

TEST(DataPipelineSender, ThreadStillRunningAfterTheWaitIsDeletedWhenItEnds) {
    svctest::application();
    DelegateDouble delegate;
    std::mutex linesLock;
    std::string lines;
    jv::logging::setLogLevel(6);
    jv::logging::setLogCallback([&](JV::LogLevel, const std::string& message) {
        std::lock_guard<std::mutex> lock(linesLock);
        lines += message + "\n";
    });
    auto has = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(linesLock);
        return lines.find(text) != std::string::npos;
    };
    DataPipelineSender::setShutdownWaitMsForTesting(50);
    auto sender = std::make_unique<DataPipelineSender>(&delegate);
    delegate.hold(true);
    emit sender->sendToServer();
    delegate.waitForUrlRead();  // the thread is inside the send now
    sender.reset();
    EXPECT_TRUE(has("thread wait failed"));
    EXPECT_FALSE(has("~DataPipelineSenderThread"));
    delegate.hold(false);
    EXPECT_TRUE(svctest::processEventsUntil([&] { return has("~DataPipelineSenderThread"); }));
    jv::logging::setLogCallback(jv::logging::writeToConsole);
}

TEST(DataPipelineSender, WithoutDelegateNothingStarts) {
    svctest::application();
    DataPipelineSender sender(nullptr);
    EXPECT_FALSE(sender.senderThread()->isRunning());
    sender.sendLaunch();
    sender.sendErrorMessage(QStringLiteral("x"));
}

}  // namespace
