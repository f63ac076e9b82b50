// The application object, the Qt set-up helpers, the Qt log bridge and the product identity.
// Each case runs in its own process, so each makes its own application object (offscreen).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/logging/HLXLog.h"
#include "ostragui/app/ProductIdentity.h"
#include "ostragui/app/QVelmoraApplication.h"
#include "ostragui/app/QtHelpers.h"
#include "ostragui/app/QtLogBridge.h"
#include "ostragui/app/WindowHeapRelease.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

// The offscreen platform plug-in keeps a few one-time allocations; it stays mapped to the end
// (see Application) so the leak check can name it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libqoffscreen.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libdbus-1.so\n";
}

void pinPlatformPlugin() {
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libqoffscreen") != std::string::npos)
                ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// The test's application object on the offscreen platform.
class Application {
public:
    Application() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app_ = std::make_unique<QVelmoraApplication>(argc_, argv_);
    }
    ~Application() { reset(); }
    void reset() {
        pinPlatformPlugin();
        app_.reset();
    }
    QVelmoraApplication* get() const { return app_.get(); }
    QVelmoraApplication* operator->() const { return app_.get(); }

private:
    int argc_ = 1;
    char name_[16] = "ostragui_app";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QVelmoraApplication> app_;
};

// Every log file under the state root, concatenated.
std::string logText() {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(plat::stateRoot())) {
        if (entry.path().extension() != ".log") continue;
        std::ifstream in(entry.path());
        all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return all;
}

// The lines of `text` that contain `needle`.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
}

TEST(QVelmoraApplicationTest, InstanceLivesExactlyAsLongAsTheObject) {
    EXPECT_EQ(nullptr, QVelmoraApplication::instance());
    Application app;
    EXPECT_EQ(app.get(), QVelmoraApplication::instance());
    app.reset();
    EXPECT_EQ(nullptr, QVelmoraApplication::instance());
}

// Records the lines it is given; counts the threads inside it.
class RecordingHandler : public LibraryLogHandler {
public:
    void handleLibraryLog(JV::LogLevel level, const std::wstring& text) override {
        inside.fetch_add(1);
        if (level != JV::LogLevel::Fatal && level != JV::LogLevel::Error) wrongLevel.store(true);
        if (text == L"probe") probes.fetch_add(1);
        calls.fetch_add(1);
        inside.fetch_sub(1);
    }
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
    std::atomic<int> probes{0};
    std::atomic<bool> wrongLevel{false};
};

TEST(QVelmoraApplicationTest, LibraryLinesReachOnlyAStoredControllerAndOnlyFatalAndError) {
    Application app;
    app->forwardLibraryLog(JV::LogLevel::Error, L"probe");  // nothing stored yet
    auto handler = std::make_shared<RecordingHandler>();
    app->setWindowAndGui(nullptr, handler);
    for (const JV::LogLevel level : {JV::LogLevel::Fatal, JV::LogLevel::Error, JV::LogLevel::Warning,
                                     JV::LogLevel::Info, JV::LogLevel::Debug, JV::LogLevel::Verbose})
        app->forwardLibraryLog(level, L"probe");
    EXPECT_EQ(2, handler->probes.load());
    EXPECT_FALSE(handler->wrongLevel.load());
    app->setWindowAndGui(nullptr, nullptr);
    app->forwardLibraryLog(JV::LogLevel::Fatal, L"probe");
    EXPECT_EQ(2, handler->probes.load());
    // The application no longer keeps the controller alive.
    EXPECT_EQ(1, handler.use_count());
}

// The sink the libraries are given reaches the running application and nothing without one.
TEST(QVelmoraApplicationTest, LibrarySinkReachesTheRunningApplicationOnly) {
    QVelmoraApplication::forwardToApplication(JV::LogLevel::Error, L"probe");  // no application yet
    Application app;
    auto handler = std::make_shared<RecordingHandler>();
    app->setWindowAndGui(nullptr, handler);
    QVelmoraApplication::forwardToApplication(JV::LogLevel::Error, L"probe");
    QVelmoraApplication::forwardToApplication(JV::LogLevel::Warning, L"probe");
    EXPECT_EQ(1, handler->probes.load());
    app->setWindowAndGui(nullptr, nullptr);
    app.reset();
    QVelmoraApplication::forwardToApplication(JV::LogLevel::Error, L"probe");
    EXPECT_EQ(1, handler->probes.load());
}

// Library threads log while the GUI thread replaces the controller: no line reaches a
// controller that was released, and once the swap returns no thread is inside the old one.
TEST(QVelmoraApplicationTest, ControllerSwapsRaceNoLibraryThread) {
    Application app;
    std::atomic<bool> stop{false};
    std::vector<std::thread> libraries;
    for (int t = 0; t < 8; ++t) {
        libraries.emplace_back([&, t] {
            int i = t;
            while (!stop.load()) app->forwardLibraryLog(static_cast<JV::LogLevel>(1 + (i++ % 6)), L"line");
        });
    }
    int forwarded = 0;
    for (int swap = 0; swap < 1000; ++swap) {
        std::weak_ptr<RecordingHandler> watched;
        {
            auto handler = std::make_shared<RecordingHandler>();
            watched = handler;
            app->setWindowAndGui(nullptr, handler);
        }
        app->setWindowAndGui(nullptr, swap % 2 ? std::make_shared<RecordingHandler>() : nullptr);
        // The swap released the only reference: the handler is gone, nobody was inside it.
        EXPECT_TRUE(watched.expired());
        ++forwarded;
    }
    auto last = std::make_shared<RecordingHandler>();
    app->setWindowAndGui(nullptr, last);
    EXPECT_TRUE(jvtest::eventually([&] { return last->calls.load() >= 100; })) << last->calls.load();
    stop.store(true);
    for (std::thread& t : libraries) t.join();
    app->setWindowAndGui(nullptr, nullptr);
    EXPECT_EQ(1000, forwarded);
    EXPECT_EQ(0, last->inside.load());
    EXPECT_FALSE(last->wrongLevel.load());
}

TEST(QtHelpersTest, SetupApplicationSetsNamesAndOverwritesBearerPolling) {
    ::setenv("QT_BEARER_POLL_TIMEOUT", "5000", 1);
    Application app;
    EXPECT_TRUE(QtHelpers::setupApplication());
    EXPECT_STREQ("-1", std::getenv("QT_BEARER_POLL_TIMEOUT"));
    EXPECT_EQ(QString("Corvalt"), QCoreApplication::organizationName());
    EXPECT_EQ(QString("Velmora"), QCoreApplication::applicationName());
}

// Only the program's folder: its plug-in links start Qt, and QT_PLUGIN_PATH adds nothing.
TEST(QtHelpersTest, LibraryPathsAreTheProgramFolderOnly) {
    const QString folder = QString::fromStdString(jvtest::programFolder());
    const std::string decoy = plat::stateRoot() + "/decoy";
    std::filesystem::create_directories(decoy + "/platforms");
    ::setenv("QT_PLUGIN_PATH", decoy.c_str(), 1);
    EXPECT_TRUE(QtHelpers::setLibraryPaths());
    Application app;
    // Qt adds the program's folder once more when the application starts; nothing else.
    QStringList paths = QCoreApplication::libraryPaths();
    paths.removeDuplicates();
    EXPECT_EQ(folder.toStdString(), paths.join("|").toStdString());
    EXPECT_EQ(QString("offscreen"), QGuiApplication::platformName());
    for (const char* kind : {"platforms", "imageformats", "iconengines", "xcbglintegrations"}) {
        const QFileInfo link(folder + "/" + kind);
        EXPECT_TRUE(link.isSymLink()) << kind;
        EXPECT_TRUE(link.isDir()) << kind;
    }
}

TEST(QtLogBridgeTest, LevelsFollowTheMessageType) {
    EXPECT_EQ(5, QtLogBridge::levelOf(QtDebugMsg));
    EXPECT_EQ(4, QtLogBridge::levelOf(QtInfoMsg));
    EXPECT_EQ(3, QtLogBridge::levelOf(QtWarningMsg));
    EXPECT_EQ(2, QtLogBridge::levelOf(QtCriticalMsg));
    EXPECT_EQ(1, QtLogBridge::levelOf(QtFatalMsg));
    EXPECT_EQ(5, QtLogBridge::levelOf(static_cast<QtMsgType>(6)));
}

// Qt's messages in the program's log file: the level's mark, the tag, the text; the two
// harmless messages are left out (the search is case-sensitive).
TEST(QtLogBridgeTest, MessagesReachTheLogFileWithTheirLevels) {
    HLXLog::openLog(u"Velmora", u"Velmora", 0, u"");
    QtLogBridge::install();
    qDebug("bridge-debug");  // below the file's level 4
    qInfo("bridge-info");
    qWarning("bridge-warning");
    qCritical("bridge-critical %s", "\xc3\xa4");
    qWarning("QML Image: Failed to get image from provider: image://appicons/firefox.desktop");
    qWarning("qml image: failed to get image from provider: image://appicons/firefox.desktop");
    qWarning("QObject::connect: Cannot connect (null)::stateChanged(QNetworkSession::State) to X");
    QtLogBridge::remove();
    qWarning("bridge-after-removal");
    HLXLog::closeLog();

    const std::string log = logText();
    EXPECT_TRUE(linesWith(log, "bridge-debug").empty());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"bridge-info", " I: QtError"},
        {"bridge-warning", ".W: QtError"},
        {"bridge-critical \xc3\xa4", "*E: QtError"},
        {"qml image: failed", ".W: QtError"},
    };
    for (const auto& [text, mark] : expected) {
        const std::vector<std::string> lines = linesWith(log, text);
        ASSERT_EQ(1u, lines.size()) << text << "\n" << log;
        EXPECT_NE(std::string::npos, lines[0].find(mark)) << lines[0];
    }
    EXPECT_TRUE(linesWith(log, "QML Image: Failed").empty());
    EXPECT_TRUE(linesWith(log, "Cannot connect (null)::stateChanged").empty());
    EXPECT_TRUE(linesWith(log, "bridge-after-removal").empty());
}

TEST(QtLogBridgeChild, DISABLED_Fatal) {
    HLXLog::openLog(u"Velmora", u"Velmora", 0, u"");
    QtLogBridge::install();
    qFatal("bridge-fatal-probe");
}

// qFatal ends the process by SIGABRT after its "*F" line is in the file.
TEST(QtLogBridgeTest, FatalMessageIsLoggedThenAborts) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const char* argv[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                              "--gtest_filter=QtLogBridgeChild.DISABLED_Fatal", nullptr};
        ::execv(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGABRT, WTERMSIG(status));
    const std::vector<std::string> lines = linesWith(logText(), "bridge-fatal-probe");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("*F: QtError"));
}

TEST(QtLogBridgeTest, LogLinesTakeQtValues) {
    std::ostringstream out;
    out << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f") << "|" << QUrl("file:///tmp/a%20b/c%C3%A4.txt?q=1") << "|"
        << QVariant(42) << "|" << QVariant(QString("x"));
    EXPECT_EQ("Gr\xc3\xbc\xc3\x9f|/tmp/a b/c\xc3\xa4.txt|42|x", out.str());
}

TEST(ProductIdentityTest, NameAndVersion) {
    EXPECT_EQ(L"Velmora Service", getServiceDisplayName());
    EXPECT_EQ(L"2.69.35.0", getProductVersionString());
}

// A destroyed window's heap is trimmed once, from the event loop, after the window and its
// children are gone; windows closed or hidden, and other objects, trim nothing.
TEST(WindowHeapReleaseTest, TrimsOnceAfterAWindowIsDeleted) {
    Application app;
    QPointer<QObject> child;
    int trims = 0;
    bool childGoneAtTrim = false;
    WindowHeapRelease release([&] {
        ++trims;
        childGoneAtTrim = child.isNull();
    });
    app->installEventFilter(&release);

    auto* kept = new QWindow;
    kept->create();
    kept->show();
    kept->close();  // its surface goes, the object stays
    kept->create();
    delete new QObject;
    QCoreApplication::processEvents();
    EXPECT_EQ(0, trims);

    auto* first = new QWindow;
    auto* second = new QWindow;
    first->create();
    second->create();
    child = new QObject(first);
    delete first;
    delete second;
    EXPECT_EQ(0, trims);  // not inside the deletion
    QCoreApplication::processEvents();
    EXPECT_EQ(1, trims);  // two windows gone together: one trim
    EXPECT_TRUE(childGoneAtTrim);

    delete kept;  // closed and made again before
    QCoreApplication::processEvents();
    EXPECT_EQ(2, trims);

    // A window never made into a surface holds no scene graph or buffers.
    delete new QWindow;
    QCoreApplication::processEvents();
    EXPECT_EQ(2, trims);
    app->removeEventFilter(&release);
}

}  // namespace
