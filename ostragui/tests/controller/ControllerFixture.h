#pragma once
// The controller tests' fixture: recorders standing in for the update checker, the
// customization downloads and the telemetry sender; every log line captured (and passed on
// to the program's log bridge, so the error-log hook sees it); the SDK's fake service.
// Test (GUI) thread only, except the recorders and the capture, which take their mutex.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging/HLXLog.h"
#include "common/logging/HLXLogLine.h"
#include "jvvpnsdk/JVVpn.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/controller/ControllerServices.h"
#include "ostragui/controller/OstraGui.h"
#include "ostragui/controller/QuittingFlag.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace ctrltest {

// What the stand-in services were asked, one text per call ("<operation>|<arguments>").
class ServiceRecord {
public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Calls beginning with `prefix`.
    std::size_t count(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const std::string& c) {
            return c.rfind(prefix, 0) == 0;
        }));
    }
    // Run inside sendErrorMessage (the telemetry path logging its own failure).
    std::function<void()> duringErrorSend;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class RecordingUpdater final : public IAutoUpdater {
public:
    explicit RecordingUpdater(ServiceRecord& record) : record_(record) {}
    void checkUpdatesFromUI() override { record_.add("checkUpdatesFromUI"); }
    void installLatestAvailableUpdate() override { record_.add("installLatestAvailableUpdate"); }
    void doUpdateCheck(bool user) override { record_.add(std::string("doUpdateCheck|") + (user ? "1" : "0")); }
    void setUpgradeRequired() override { record_.add("setUpgradeRequired"); }
    bool hasUpdateHandlerFailed() const override { return false; }
    bool isUpdateAvailable() const override { return false; }
    bool isUpdateInstallable() const override { return false; }
    bool isUpdateHandlerActive() const override { return false; }
    QString getLatestAvailableUpdateVersion() const override { return QString(); }

private:
    ServiceRecord& record_;
};

class RecordingCustomization final : public ICustomizationManager {
public:
    explicit RecordingCustomization(ServiceRecord& record) : record_(record) {}
    void refreshDownloads() override { record_.add("refreshDownloads"); }
    QString getSupportUrl() const override { return QString(); }
    QString getLocalFilePathForUrl(const QString&) const override { return QString(); }
    QString getProtectionLogSiteIcon(const QString&) const override { return QString(); }
    void setProtectionLogSitesInfo(const QString& f, const QString&) override {
        record_.add("setProtectionLogSitesInfo|" + f.toStdString());
    }
    void downloadFile(const QString& f, const QString&) override { record_.add("downloadFile|" + f.toStdString()); }

private:
    ServiceRecord& record_;
};

class RecordingSender final : public IDataPipelineSender {
public:
    explicit RecordingSender(ServiceRecord& record) : record_(record) {}
    void sendApplicationAction(const QString& a, const QJsonDocument& d) override {
        record_.add("sendApplicationAction|" + a.toStdString() + "|" + d.toJson(QJsonDocument::Compact).toStdString());
    }
    void sendApplicationActionWithValue(const QString& a, const QString& k, const QString& v) override {
        record_.add("sendApplicationActionWithValue|" + a.toStdString() + "|" + k.toStdString() + "|" + v.toStdString());
    }
    void sendApplicationActionWithPlainData(const QString& a, const QString& d) override {
        record_.add("sendApplicationActionWithPlainData|" + a.toStdString() + "|" + d.toStdString());
    }
    void sendErrorMessage(const QString& text) override {
        record_.add("sendErrorMessage|" + text.toStdString());
        if (record_.duringErrorSend) record_.duringErrorSend();
    }
    void sendViewOpened(const QString& v) override { record_.add("sendViewOpened|" + v.toStdString()); }
    void sendAliveEvent() override { record_.add("sendAliveEvent"); }
    void sendLaunchEvent() override { record_.add("sendLaunchEvent"); }
    void sendToServer() override { record_.add("sendToServer"); }

private:
    ServiceRecord& record_;
};

class RecordingFactory final : public ControllerServiceFactory {
public:
    std::unique_ptr<IAutoUpdater> createAutoUpdater(QObject*, SettingsManager&) override {
        record.add("createAutoUpdater");
        return std::make_unique<RecordingUpdater>(record);
    }
    std::unique_ptr<ICustomizationManager> createCustomizationManager(
        SettingsManager&, std::shared_ptr<Corvalt::HLX::HttpSession> session) override {
        record.add(std::string("createCustomizationManager|") + (session ? "session" : "none"));
        return std::make_unique<RecordingCustomization>(record);
    }
    std::unique_ptr<IDataPipelineSender> createDataPipelineSender(IDataPipelineSenderDelegate* delegate) override {
        record.add(std::string("createDataPipelineSender|") + (delegate ? "delegate" : "none"));
        return std::make_unique<RecordingSender>(record);
    }
    ServiceRecord record;
};

// Every front-end log line ("<tag>: <text>") with its level, then the program's bridge.
class LogCapture {
public:
    struct Line {
        int level;
        std::string text;
    };
    void install() {
        jv::logging::setLogLevel(6);
        jv::logging::setWideTaggedLogCallback(
            [this](JV::LogLevel level, const std::u16string& category, const std::u16string& message) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    lines_.push_back({static_cast<int>(level), QString::fromStdU16String(message).toStdString()});
                }
                HLXLog::writeFrontEndLine(level, category, message);
            });
    }
    void uninstall() { jv::logging::setWideTaggedLogCallback({}); }
    std::size_t count(const std::string& text, int level = 0) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
            return l.text == text && (level == 0 || l.level == level);
        }));
    }
    std::size_t countContaining(const std::string& part) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
            return l.text.find(part) != std::string::npos;
        }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// Counts the queued calls delivered to an object (on the thread that delivers them).
class MetaCallCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            ++count;
            if (QThread::currentThread() != qApp->thread()) ++offGuiThread;
        }
        return false;
    }
    int count = 0;
    int offGuiThread = 0;
};

// A window made from QML text for the controller to bind; null (with the errors reported to the
// test) when the text does not load.
inline QQuickWindow* makeWindow(QQmlEngine& engine, const char* qml) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    EXPECT_NE(nullptr, window) << component.errorString().toStdString();
    return window;
}

// The balloon on screen now: its labels' texts joined by "|", empty when none shows.
inline std::string balloonText() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || QByteArray(w->metaObject()->className()) != "QBalloonTip") continue;
        std::string text;
        for (QLabel* label : w->findChildren<QLabel*>()) text += label->text().toStdString() + "|";
        return text;
    }
    return std::string();
}

inline std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A value of the product's registry key as jvreg prints it (the test target defines JV_TEST_JVREG).
inline std::string jvregValue(const std::string& name) {
    return jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 get 'HKLM\\Software\\Corvalt\\Velmora' " + name +
                              " 2>&1")
        .output;
}

// A number value ("dword:<hex>", "qword:<hex>" or a quoted decimal text); -1 when there is none.
inline qint64 jvregNumber(const std::string& name) {
    const std::string text = jvregValue(name);
    bool ok = false;
    qint64 number = -1;
    if (text.rfind("dword:", 0) == 0 || text.rfind("qword:", 0) == 0)
        number = QString::fromStdString(text.substr(6)).trimmed().toLongLong(&ok, 16);
    else
        number = QString::fromStdString(text).remove('"').remove("sz:").trimmed().toLongLong(&ok, 10);
    return ok ? number : -1;
}

using jvtest::childTestPasses;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (setsAppPath) ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
        factory = std::make_shared<RecordingFactory>();
        setControllerServiceFactory(factory);
        logs.install();
        controllerEnvironment() = ControllerEnvironment();
    }
    void TearDown() override {
        gui.reset();
        JVVpnSDK::JVVpn::instance().uninitialize();
        service.stop();
        jvguitest::flushEvents();
        logs.uninstall();
        setControllerServiceFactory(nullptr);
        controllerEnvironment() = ControllerEnvironment();
        // A test that quit leaves the process-wide flag for the next one otherwise.
        applicationQuitting() = false;
    }
    void startServiceAndSdk(const std::string& script = "{}") {
        ASSERT_TRUE(service.start(script));
        ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
    }
    void makeController() { gui = std::make_unique<OstraGui>(); }

    // Off in a child without root (the machine-wide value is root's to set).
    bool setsAppPath = true;
    std::shared_ptr<RecordingFactory> factory;
    LogCapture logs;
    sdktest::FakeService service;
    std::unique_ptr<OstraGui> gui;
};

// quit() ends every running event loop (QCoreApplication::exit); with none running, later
// loops refuse to run until an application loop has run and ended once.
inline void clearQuitRequest() {
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

}  // namespace ctrltest
