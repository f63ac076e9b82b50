// The updater on a real X display (Xvfb): its schedule on an injected timer and clock, the
// handler choice and counted failures, the two version comparisons side by side, and the
// installer road: the new-update question, the signer check by OpenSSL CMS (files signed with
// `openssl cms -sign`), the start from the checked private copy (a stub installer records
// what it was started as and from), a declined or unavailable elevation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/SignatureTestSupport.h"
#include "ostragui/core/HLXDialog.h"
#include "ostragui/services/AutoUpdater.h"
#include "ostragui/tests/services/EnglishStringTable.h"
#include "ostragui/tests/services/ServicesTestSupport.h"
#include "ostragui/services/IUpdateHandler.h"
#include "ostragui/services/ServiceClock.h"
#include "ostragui/tests/services/ScriptedUpdateHandler.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/KnownFolders.h"
#include "platform/RunAs.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/ThreadTmpfs.h"

namespace {

using FakeHandler = ScriptedUpdateHandler;

// The controller's side with a stand-in service: the two UI requests are stored where the
// settings read them, as the service does.
class RecordingHost : public IAutoUpdaterHost {
public:
    // The service writes as an elevated process, whatever the GUI test pretends to be.
    template <typename Write>
    static void asService(Write write) {
        plat::testhooks::setElevated(true);
        write();
        plat::testhooks::setElevated(guiElevated);
    }
    static inline bool guiElevated = true;
    void quit() override { ++quits; }
    void showTrayMessage(int, const QString&, const QString&, int, int) override {}
    void setUpdateAttemptsPerVersion(const QString& version, int attempts) override {
        attemptRequests.emplace_back(version, attempts);
        asService([&] { SettingsManager::instance().setIntValue("UpdateAttempts_" + version.toStdString(), attempts); });
    }
    void setCurrentlyDownloadedUpdateVersion(const QString& version) override {
        asService([&] { SettingsManager::instance().setStringValue("CurrentlyDownloadedUpdateVersion", version.toStdString()); });
    }
    void openUrl(const QString& url) override { urls.push_back(url); }

    std::vector<std::pair<QString, int>> attemptRequests;
    std::vector<QString> urls;
    int quits = 0;
};

std::string sha256(const std::string& path) {
    return jvtest::runCommand("sha256sum '" + path + "' | cut -c1-64").output;
}

class AutoUpdaterTest : public ::testing::Test {
protected:
    // The program's English string table, read from the source tree.
    static void SetUpTestSuite() {
        updatertest::useEnglishStringTable();
        svctest::usePrivateUserSettings();
    }
    void SetUp() override {
        signaturetest::makeMakerPki();  // the state root is each test's own
        AutoUpdater::resetStaticsForTests();
        jv::logging::setTaggedLogCallback([this](JV::LogLevel, const std::string& category, const std::string& message) {
            log_.append(category + ": " + message + "\n");
        });
        plat::testhooks::setRunAsRecorder([this](const plat::testhooks::RunAsCall& call) {
            runAs_.push_back(call);
            // The private copy's folder, as it is while the start is made.
            struct stat st {};
            const std::string folder = call.path.substr(0, call.path.rfind('/'));
            copyFolderModes_.push_back(::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0);
        });
        ::unsetenv("JV_ELEVATOR");
        plat::testhooks::setElevated(true);
        RecordingHost::guiElevated = true;
    }
    void TearDown() override {
        updater_.reset();
        for (HLXDialog* dialog : HLXDialog::liveDialogs()) dialog->close();
        answerDialogs(0);
        plat::testhooks::setRunAsRecorder(nullptr);
        plat::testhooks::setElevated(std::nullopt);
        jv::logging::setTaggedLogCallback(nullptr);
        ServiceClock::clearFixedForTesting();
    }

    // An updater on the fake handler and a timer that only records what was armed.
    AutoUpdater& make(const QString& running = "3.0.0.0") {
        AutoUpdaterSeams seams;
        seams.makeHandler = [this](SettingsManager*, bool) -> QObject* {
            handler_ = new FakeHandler;
            handler_->version = offered_;
            handler_->installer = installer_;
            handler_->checkResult = checkResult_;
            ++handlersMade_;
            QObject::connect(handler_, &QObject::destroyed, [this] { handler_ = nullptr; });
            return handler_;
        };
        seams.singleShot = [this](qint64 ms, std::function<void()> fire) { timers_.emplace_back(ms, std::move(fire)); };
        seams.runningVersion = [running] { return running; };
        seams.beforeInstallerStart = [this] {
            if (swap_) swap_();
        };
        updater_ = std::make_unique<AutoUpdater>(&host_, &SettingsManager::readOnlyInstance(), std::move(seams));
        return *updater_;
    }
    void fireLastTimer() {
        ASSERT_FALSE(timers_.empty());
        auto fire = timers_.back().second;
        fire();
    }
    // Answers every new-update question (and any other dialog) with `button` (0: none) once it
    // is on screen, keeping a screenshot of the first question.
    void answerDialogs(int button) {
        answer_ = button;
        if (!poller_) {
            poller_ = std::make_unique<QTimer>();
            QObject::connect(poller_.get(), &QTimer::timeout, [this] {
                for (HLXDialog* dialog : HLXDialog::liveDialogs()) {
                    QMessageBox* box = dialog->messageBox();
                    if (!answer_ || !box->isVisible()) continue;
                    QString shown;
                    for (QLabel* label : box->findChildren<QLabel*>()) shown += label->text() + "\n";
                    shownTexts_.push_back(shown);
                    if (screenshot_.isEmpty()) screenshot_ = jvguitest::keepScreenshot(box->grab().toImage(), "new-update-question");
                    // The question gets the chosen answer; other boxes are closed.
                    QAbstractButton* chosen = nullptr;
                    for (QAbstractButton* b : box->buttons()) {
                        const QString label = b->text();
                        if (label == QObject::tr(answer_ == 1 ? "desktop_message_new_update_available_download"
                                                                : "desktop_message_new_update_available_not_now"))
                            chosen = b;
                        else if (!chosen && (label == QObject::tr("button_later") || label == QObject::tr("ok"))) chosen = b;
                    }
                    if (chosen) chosen->click();
                }
            });
        }
        if (button) poller_->start(5);
        else poller_->stop();
    }
    // A signed copy of the stub installer in a download folder shared by users.
    std::string signedInstaller() {
        const std::string folder = plat::statePath("download-" + std::to_string(++downloads_));
        EXPECT_EQ(jvtest::runCommand("mkdir -p '" + folder + "' && cp " JV_STUB_INSTALLER " '" + folder +
                                     "/VelmoraUpdate.exe'").exitCode, 0);
        signaturetest::sign(folder + "/VelmoraUpdate.exe", "maker", "inter");
        return folder + "/VelmoraUpdate.exe";
    }
    std::string recordFolder() {
        const std::string folder = plat::statePath("record-" + std::to_string(downloads_));
        jvtest::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'");
        ::setenv("JV_STUB_RECORD", folder.c_str(), 1);
        return folder;
    }
    bool logged(const std::string& text) const { return log_.contains(text); }

    RecordingHost host_;
    std::unique_ptr<AutoUpdater> updater_;
    FakeHandler* handler_ = nullptr;
    int handlersMade_ = 0;
    QString offered_, installer_;
    bool checkResult_ = true;
    std::vector<std::pair<qint64, std::function<void()>>> timers_;
    std::function<void()> swap_;
    std::unique_ptr<QTimer> poller_;
    int answer_ = 0;
    std::vector<QString> shownTexts_;
    QString screenshot_;
    std::vector<plat::testhooks::RunAsCall> runAs_;
    std::vector<unsigned> copyFolderModes_;
    svctest::LockedLog log_;  // the updater's worker threads log while the test thread reads
    int downloads_ = 0;
};

// The two comparisons, each where it is used: the server's version against the running one
// (dotted text, part counts must match) and the stored against the offered download
// (HLXVersionInfo, a missing build matching any).
TEST_F(AutoUpdaterTest, VersionComparisonsSideBySide) {
    struct Case {
        const char* running;
        const char* server;
        bool newer;
    };
    for (const Case& c : std::vector<Case>{{"1.9.5", "1.10.0", true},
                                           {"1.2", "1.2.0", false},
                                           {"1.2.0", "1.2.0", false},
                                           {"2.0.0", "1.9.9", false},
                                           {"1.2.3", "", false},
                                           {"1.2.3", "1.2.x", false},
                                           {"1.2.3.4", "1.2.3.5", true}}) {
        updater_.reset();
        auto& updater = make(c.running);
        EXPECT_EQ(updater.isUpdateVersionFromServerNewerThanCurrent(c.server), c.newer) << c.running << " vs " << c.server;
    }
    EXPECT_TRUE(logged("Wrong version format! My version: 1.2 version from server: 1.2.0")) << log_.text();

    struct Pick {
        const char* stored;
        const char* offered;
        const char* latest;
    };
    for (const Pick& p : std::vector<Pick>{{"2.1.0.5", "2.1.0", "2.1.0.5"},
                                           {"2.1.0", "2.1.1", "2.1.1"},
                                           {"2.1.0.5", "2.1.0.6", "2.1.0.6"},
                                           {"2.1.0.5", "2.0.9.9", "2.1.0.5"},
                                           {"1.9.5", "1.10.0", "1.10.0"},
                                           {"", "1.0.0", "1.0.0"},
                                           {"2.1.0", "", "2.1.0"}}) {
        SettingsManager::instance().setStringValue("CurrentlyDownloadedUpdateVersion", p.stored);
        offered_ = p.offered;
        updater_.reset();
        auto& updater = make();
        updater.checkUpdatesFromUI();  // makes the handler
        EXPECT_EQ(updater.getLatestAvailableUpdateVersion(), p.latest) << p.stored << " / " << p.offered;
    }
}

// OEM installations wait 10 minutes and then until the welcome was shown; automatic checks
// run at most once a day on the wall clock (a clock gone back is too early); UI checks always.
TEST_F(AutoUpdaterTest, ScheduleOnInjectedTimers) {
    SettingsManager::instance().setBoolValue("OEMInstallationDetected", true);
    SettingsManager::instance().setBoolValue("OEMWelcomeShown", false);
    auto& updater = make();
    ASSERT_EQ(timers_.size(), 1u);
    EXPECT_EQ(timers_[0].first, 600000);
    fireLastTimer();
    EXPECT_TRUE(logged("Postpone updates in OEM mode - wait for user to start using product"));
    ASSERT_EQ(timers_.size(), 2u);
    EXPECT_EQ(timers_[1].first, 86400000 + updater.checkJitterMs());
    EXPECT_EQ(handlersMade_, 0);

    SettingsManager::instance().setBoolValue("OEMWelcomeShown", true);
    const int64_t start = 1800000000000;
    ServiceClock::setFixedMsForTesting(start);
    fireLastTimer();
    ASSERT_NE(handler_, nullptr);
    EXPECT_EQ(handler_->checks, 1);
    ServiceClock::setFixedMsForTesting(start + 86400 * 1000);
    fireLastTimer();
    EXPECT_TRUE(logged("Ignore update check - time is not right yet. Seconds since last check:86400")) << log_.text();
    EXPECT_EQ(handler_->checks, 1);
    ServiceClock::setFixedMsForTesting(start - 1000);
    fireLastTimer();
    EXPECT_EQ(handler_->checks, 1);
    updater.checkUpdatesFromUI();
    EXPECT_EQ(handler_->checks, 2);
    ServiceClock::setFixedMsForTesting(start + 86401 * 1000);
    fireLastTimer();
    EXPECT_EQ(handler_->checks, 3);
    EXPECT_EQ(timers_.size(), 6u);

    SettingsManager::instance().setBoolValue("OEMInstallationDetected", false);
    timers_.clear();
    updater_.reset();
    auto& plain = make();
    ASSERT_EQ(timers_.size(), 1u);
    EXPECT_EQ(timers_[0].first, 120000 + plain.checkJitterMs());
    EXPECT_GE(plain.checkJitterMs(), 0);
    EXPECT_LT(plain.checkJitterMs(), 60000);
}

// Fatal failures count against the version's counter (kept by the service), ignored ones do
// not; at ten the automatic mechanism is dropped for the process and a check offers the
// manual link for a stored newer version.
TEST_F(AutoUpdaterTest, TenCountedFailuresLeaveTheManualLink) {
    SettingsManager::instance().setStringValue("CurrentlyDownloadedUpdateVersion", "3.4.5.6");
    auto& updater = make("3.0.0.0");
    QSignalSpy ask(&updater, &AutoUpdater::askUserAboutNewUpdateSignal);
    updater.checkUpdatesFromUI();
    ASSERT_NE(handler_, nullptr);
    const QString key = handler_->updateAttemptsKey("");
    SettingsManager::instance().setIntValue(key.toStdString(), 0);
    emit handler_->updateCheckFailed(false);
    jvguitest::flushEvents();
    EXPECT_TRUE(host_.attemptRequests.empty());
    for (int i = 1; i <= 10; ++i) {
        ASSERT_NE(handler_, nullptr) << i;
        emit handler_->updateCheckFailed(true);
        jvguitest::flushEvents();
        ASSERT_EQ(host_.attemptRequests.size(), static_cast<size_t>(i));
        EXPECT_EQ(host_.attemptRequests.back().second, i);
        EXPECT_EQ("UpdateAttempts_" + host_.attemptRequests.back().first, key);
    }
    EXPECT_EQ(handler_, nullptr);
    EXPECT_EQ(updater.updateMechanism(), 3);
    EXPECT_EQ(updater.vorn2UpdatesState(), 1);
    EXPECT_TRUE(logged("All automatic mechanism have failed, next attempt is manual update"));
    updater.setVorn2UpdatesEnabledState(2);
    EXPECT_EQ(updater.vorn2UpdatesState(), 1);
    updater.checkUpdatesFromUI();
    EXPECT_EQ(handlersMade_, 1);
    ASSERT_EQ(ask.count(), 1);
    EXPECT_EQ(ask.at(0).at(0).toString(), "3.4.5.6");
    EXPECT_TRUE(ask.at(0).at(1).toBool());
}

// Its install button on the question: the checked private copy runs elevated with exactly the three
// switches and a braced id, and its bytes are the signed file's, even when the download is
// swapped between the check and the start.
TEST_F(AutoUpdaterTest, InstallRunsTheCheckedCopyElevated) {
    const std::string installer = signedInstaller();
    const std::string signedSum = sha256(installer);
    installer_ = QString::fromStdString(installer);
    offered_ = "3.4.5.6";
    auto& updater = make();
    updater.checkUpdatesFromUI();
    for (bool swapped : {false, true}) {
        const std::string record = recordFolder();
        swap_ = swapped ? std::function<void()>([&] {
            ASSERT_EQ(jvtest::runCommand("cp /bin/true '" + installer + ".x' && mv '" + installer + ".x' '" + installer + "'").exitCode, 0);
        })
                        : std::function<void()>();
        runAs_.clear();
        answerDialogs(1);
        emit updater.askUserAboutNewUpdateSignal("3.4.5.6", false);
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return std::ifstream(record + "/args").good(); })) << log_.text();
        answerDialogs(0);
        const std::string args = jvtest::readFile(record + "/args");
        const std::string id = QSettings(QSettings::UserScope, QString::fromStdString(HLXCustomizationConfig::sdkCompanyName()),
                                         QString::fromStdString(HLXCustomizationConfig::sdkProductName()))
                                   .value("LatestInstallId")
                                   .toString()
                                   .toStdString();
        EXPECT_EQ(id.size(), 38u);
        EXPECT_EQ(args, "--elevated --silent --install-id " + id + "\n");
        EXPECT_EQ(sha256(record + "/bytes"), signedSum) << "swapped: " << swapped;
        ASSERT_EQ(runAs_.size(), 1u);
        EXPECT_TRUE(runAs_[0].elevated);
        EXPECT_NE(runAs_[0].path, installer);  // the private copy, never the shared path
        EXPECT_EQ(copyFolderModes_.back(), 0700u);
        if (swapped) EXPECT_NE(sha256(installer), signedSum);
    }
    ASSERT_FALSE(shownTexts_.empty());
    EXPECT_TRUE(shownTexts_[0].contains("We have an updated version of Velmora for you to install (3.4.5.6)."))
        << shownTexts_[0].toStdString();
    EXPECT_FALSE(screenshot_.isEmpty());
}

// The installer as the maker ships it, its signature inside the program (no "<file>.p7s"
// anywhere): the checked copy runs; a changed byte, a signature by another publisher and an
// unsigned program are refused with their names and nothing runs.
TEST_F(AutoUpdaterTest, SignatureInsideTheInstallerTravelsToItsCopy) {
    const struct {
        const char* name;
        std::function<void(const std::string&)> prepare;
        const char* refusal;  // null: it runs
    } cases[] = {
        {"signed inside", [](const std::string& f) { signaturetest::signEmbedded(f, "maker", "inter"); }, nullptr},
        {"changed after signing",
         [](const std::string& f) {
             signaturetest::signEmbedded(f, "maker", "inter");
             ASSERT_EQ(jvtest::runCommand("printf 'X' | dd of='" + f + "' bs=1 seek=200 conv=notrunc 2>/dev/null").exitCode, 0);
         },
         "failed signature check: InvalidSignature"},
        {"another publisher", [](const std::string& f) { signaturetest::signEmbedded(f, "other"); },
         "failed signature check: WrongSigner"},
        {"unsigned", [](const std::string&) {}, "failed signature check: NotSigned"},
    };
    offered_ = "3.4.5.6";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = plat::statePath("shipped-" + std::to_string(++downloads_));
        const std::string installer = folder + "/VelmoraUpdate.exe";
        ASSERT_EQ(jvtest::runCommand("mkdir -p '" + folder + "' && cp " JV_STUB_INSTALLER " '" + installer + "'").exitCode, 0);
        c.prepare(installer);
        ASSERT_FALSE(std::ifstream(installer + ".p7s").good());
        const std::string installed = sha256(installer);
        installer_ = QString::fromStdString(installer);
        updater_.reset();
        log_.clear();
        runAs_.clear();
        auto& updater = make();
        updater.checkUpdatesFromUI();
        const std::string record = recordFolder();
        const size_t boxes = shownTexts_.size();
        answerDialogs(1);
        emit updater.askUserAboutNewUpdateSignal("3.4.5.6", false);
        if (!c.refusal) {
            ASSERT_TRUE(jvguitest::processEventsUntil([&] { return std::ifstream(record + "/args").good(); })) << log_.text();
            answerDialogs(0);
            EXPECT_EQ(sha256(record + "/bytes"), installed);
            ASSERT_EQ(runAs_.size(), 1u);
            EXPECT_NE(runAs_[0].path, installer);
            EXPECT_TRUE(updater.isUpdateInstallable());
            continue;
        }
        // The question, then the signature box (closed with "Later").
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return logged(c.refusal) && shownTexts_.size() >= boxes + 2; }))
            << log_.text();
        jvguitest::flushEvents();
        answerDialogs(0);
        EXPECT_TRUE(runAs_.empty());
        EXPECT_FALSE(std::ifstream(record + "/args").good());
        EXPECT_FALSE(updater.isUpdateInstallable());
    }
}

// A flipped byte: "InvalidSignature", nothing runs, one attempt reaches the service.
TEST_F(AutoUpdaterTest, FlippedByteRunsNothing) {
    const std::string installer = signedInstaller();
    ASSERT_EQ(jvtest::runCommand("printf 'X' | dd of='" + installer + "' bs=1 seek=200 conv=notrunc 2>/dev/null").exitCode, 0);
    installer_ = QString::fromStdString(installer);
    offered_ = "3.4.5.6";
    auto& updater = make();
    updater.checkUpdatesFromUI();
    host_.attemptRequests.clear();
    answerDialogs(1);
    emit updater.askUserAboutNewUpdateSignal("3.4.5.6", false);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return logged("failed signature check: InvalidSignature"); })) << log_.text();
    jvguitest::flushEvents();
    EXPECT_TRUE(runAs_.empty());
    EXPECT_EQ(host_.attemptRequests.size(), 1u);
    EXPECT_EQ(handler_->clears, 1);
    // The status query checks silently: no further box.
    const size_t boxes = shownTexts_.size();
    EXPECT_FALSE(updater.isUpdateInstallable());
    jvguitest::flushEvents();
    EXPECT_EQ(shownTexts_.size(), boxes);
    EXPECT_GE(boxes, 2u);  // the question and the signature box
}

// The stored version again: a held installer failing its signature is reported and counted,
// never downloaded again; a missing one is downloaded again until its counter reaches ten,
// then the manual link is offered.
TEST_F(AutoUpdaterTest, HeldVersionIsCheckedNotDownloadedAgain) {
    const std::string installer = signedInstaller();
    ASSERT_EQ(jvtest::runCommand("printf 'X' | dd of='" + installer + "' bs=1 seek=200 conv=notrunc 2>/dev/null").exitCode, 0);
    SettingsManager::instance().setStringValue("CurrentlyDownloadedUpdateVersion", "3.4.5.6");
    offered_ = "3.4.5.6";
    installer_ = QString::fromStdString(installer);
    auto& updater = make("3.0.0.0");
    QSignalSpy ask(&updater, &AutoUpdater::askUserAboutNewUpdateSignal);
    updater.checkUpdatesFromUI();
    const std::string key = handler_->updateAttemptsKey("3.4.5.6").toStdString();
    SettingsManager::instance().setIntValue(key, 0);
    answerDialogs(2);
    emit handler_->updateAvailable();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return handler_->clears == 1; })) << log_.text();
    EXPECT_EQ(handler_->downloads, 0);
    ASSERT_EQ(host_.attemptRequests.size(), 1u);
    EXPECT_EQ(host_.attemptRequests[0], std::make_pair(QString("vorn2_3_4_5_6"), 1));
    EXPECT_EQ(ask.count(), 0);

    handler_->installer.clear();
    SettingsManager::instance().setIntValue(key, 9);
    emit handler_->updateAvailable();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return handler_->downloads == 1; })) << log_.text();
    SettingsManager::instance().setIntValue(key, 10);
    emit handler_->updateAvailable();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return ask.count() == 1; })) << log_.text();
    EXPECT_EQ(handler_->downloads, 1);
    EXPECT_TRUE(ask.at(0).at(1).toBool());
}

// Not elevated: a declined prompt starts nothing; an elevator that is not there (elevation
// unavailable) falls back to the checked copy, unelevated and without arguments.
TEST_F(AutoUpdaterTest, DeclinedElevationStartsNothingUnavailableFallsBack) {
    const std::string installer = signedInstaller();
    const std::string signedSum = sha256(installer);
    installer_ = QString::fromStdString(installer);
    offered_ = "3.4.5.6";
    plat::testhooks::setElevated(false);
    RecordingHost::guiElevated = false;
    const std::string decline = plat::statePath("decline.sh");
    std::ofstream(decline) << "#!/bin/sh\nexit 126\n";
    ASSERT_EQ(::chmod(decline.c_str(), 0755), 0);
    ::setenv("JV_ELEVATOR", decline.c_str(), 1);
    auto& updater = make();
    updater.checkUpdatesFromUI();
    std::string record = recordFolder();
    answerDialogs(1);
    emit updater.askUserAboutNewUpdateSignal("3.4.5.6", false);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return logged("Installer ret val:"); })) << log_.text();
    answerDialogs(0);
    EXPECT_TRUE(logged("Installer ret val:1223"));
    ASSERT_EQ(runAs_.size(), 1u);
    EXPECT_TRUE(runAs_[0].elevated);
    EXPECT_FALSE(std::ifstream(record + "/args").good());

    ::setenv("JV_ELEVATOR", plat::statePath("no-such-elevator").c_str(), 1);
    runAs_.clear();
    answerDialogs(1);
    emit updater.askUserAboutNewUpdateSignal("3.4.5.6", false);
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return std::ifstream(record + "/args").good(); })) << log_.text();
    answerDialogs(0);
    EXPECT_EQ(jvtest::readFile(record + "/args"), "\n");
    EXPECT_EQ(sha256(record + "/bytes"), signedSum);
    ASSERT_EQ(runAs_.size(), 2u);
    EXPECT_FALSE(runAs_[1].elevated);
    EXPECT_TRUE(logged("ShellExecute runas error:50"));
}

// The private copy cannot be written (a full or read-only disk where the user's data lives:
// a tmpfs over its folder, in this thread's own mount namespace): the user who chose to
// install is told the update could not be started, and nothing runs.
TEST_F(AutoUpdaterTest, PrivateCopyThatCannotBeWrittenIsReported) {
    const std::string installer = signedInstaller();
    installer_ = QString::fromStdString(installer);
    offered_ = "3.4.5.6";
    const std::string parent = plat::knownFolderPath(plat::KnownFolder::LocalAppData) + "/Velmora/Installer";
    ASSERT_EQ(jvtest::runCommand("mkdir -p '" + parent + "'").exitCode, 0);
    // The copy is made on this thread, the GUI thread: only it sees the small disk.
    const jvtest::ThreadTmpfs disk(parent, "size=64k");
    ASSERT_EQ(disk.error(), "") << "needs root";
    struct Case {
        const char* what;
        unsigned long flags;  // the tmpfs remounted with these
    };
    const Case cases[] = {{"a full disk", 0}, {"a read-only disk", MS_RDONLY}};
    auto& updater = make();
    updater.checkUpdatesFromUI();
    const std::string record = recordFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(disk.remount(c.flags, "size=64k"));
        log_.clear();
        const size_t boxes = shownTexts_.size();
        answerDialogs(1);
        emit updater.askUserAboutNewUpdateSignal("3.4.5.6", false);
        // The question, then the failure.
        ASSERT_TRUE(jvguitest::processEventsUntil([&] {
            return logged("Couldn't open shared read handle") && shownTexts_.size() >= boxes + 2;
        })) << log_.text();
        answerDialogs(0);
        EXPECT_TRUE(shownTexts_.back().contains("The update could not be started. Please try again later."))
            << shownTexts_.back().toStdString();
        EXPECT_TRUE(runAs_.empty());
        EXPECT_FALSE(std::ifstream(record + "/args").good());
        EXPECT_FALSE(logged("Executing installer:")) << log_.text();
    }
}

}  // namespace

