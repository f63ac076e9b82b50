// The installation record in the user's settings and the installer's result in the
// product's settings storage, written by a stub installer through jvreg in a process of its
// own; the wall clock pinned to show the 120 s limit.
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <cstdlib>
#include <string>

#include "common/logging/HLXLogLine.h"
#include "ostragui/services/InstallationResultHandler.h"
#include "ostragui/services/ServiceClock.h"
#include "ostragui/tests/services/ServicesTestSupport.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

const char kId[] = "{0b6a5f2e-1c3d-4e5f-8a9b-0c1d2e3f4a5b}";
constexpr int64_t kNow = 1800000000;

class InstallationResultHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (std::string(std::getenv("JV_STATE_ROOT")) + "/xdg-config").c_str(), 1);
        svctest::application();
        ServiceClock::setFixedMsForTesting(kNow * 1000);
        jv::logging::setTaggedLogCallback([this](JV::LogLevel, const std::string&, const std::string& message) {
            log_ += message + "\n";
        });
    }
    void TearDown() override {
        jv::logging::setTaggedLogCallback(nullptr);
        ServiceClock::clearFixedForTesting();
    }
    // The stub installer: stores its result under the id as the real one does.
    static void installerStores(int code, int64_t time) {
        const std::string key = "'HKLM\\Software\\Corvalt\\Velmora'";
        ASSERT_EQ(jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 set " + key + " inst_res_" + kId +
                                     " dword " + std::to_string(code) + " && " + JV_TEST_JVREG + " --view 32 set " +
                                     key + " inst_time_" + kId + " dword " + std::to_string(time))
                      .exitCode,
                  0);
    }
    // A later start of the GUI: the delayed look-up run on the event loop.
    void nextStart(InstallationResultHandler& handler) {
        handler.setCheckDelayMs(30);
        handler.checkLatestInstallationResult();
        ASSERT_TRUE(svctest::processEventsUntil(
            [&] { return log_.find("Doing delayed installation result check") != std::string::npos; }));
    }
    static QSettings userSettings() { return QSettings(QSettings::UserScope, "Corvalt", "Velmora"); }
    std::string log_;
};

// The product's settings are a process-wide store, opened in the state root of the first test
// that reads them; each test has a root of its own, where the stub installer writes. So the
// cases that read what it wrote run in a child, which opens the store in this test's root.
class InstallationResultHandlerChild : public InstallationResultHandlerTest {};

TEST_F(InstallationResultHandlerTest, ResultOfTheStubInstallerIsReportedOnceAtTheNextStart) {
    EXPECT_TRUE(jvtest::childTestPasses(
        "InstallationResultHandlerChild.DISABLED_ResultOfTheStubInstallerIsReportedOnceAtTheNextStart"));
}
TEST_F(InstallationResultHandlerTest, OnlyAResultAtMost120SecondsOldIsReported) {
    EXPECT_TRUE(jvtest::childTestPasses("InstallationResultHandlerChild.DISABLED_OnlyAResultAtMost120SecondsOldIsReported"));
}

TEST_F(InstallationResultHandlerChild, DISABLED_ResultOfTheStubInstallerIsReportedOnceAtTheNextStart) {
    {
        InstallationResultHandler before;
        ASSERT_TRUE(before.installationStarted(kId));
    }
    EXPECT_EQ(userSettings().value("LatestInstallId").toString(), QString(kId));
    EXPECT_EQ(userSettings().value("LatestInstallationStartTime").toLongLong(), kNow);
    // No result yet: the record stays for the next start.
    InstallationResultHandler early;
    nextStart(early);
    EXPECT_NE(log_.find("Didn't find installation result"), std::string::npos);
    EXPECT_TRUE(userSettings().contains("LatestInstallId"));

    installerStores(100, kNow - 30);
    InstallationResultHandler after;
    QSignalSpy reboot(&after, &InstallationResultHandler::installationErrorDetectedRebootRequiredToComplete);
    log_.clear();
    nextStart(after);
    EXPECT_EQ(reboot.count(), 1);
    EXPECT_NE(log_.find("Reboot required to complete installation"), std::string::npos);
    EXPECT_FALSE(userSettings().contains("LatestInstallId"));
    EXPECT_FALSE(userSettings().contains("LatestInstallationStartTime"));
    // The record is gone: a second start reports nothing.
    InstallationResultHandler again;
    QSignalSpy rebootAgain(&again, &InstallationResultHandler::installationErrorDetectedRebootRequiredToComplete);
    log_.clear();
    nextStart(again);
    EXPECT_EQ(rebootAgain.count(), 0);
    EXPECT_EQ(log_.find("Searching for results"), std::string::npos);
}

TEST_F(InstallationResultHandlerChild, DISABLED_OnlyAResultAtMost120SecondsOldIsReported) {
    struct Case {
        int64_t age;
        int reported;
    } cases[] = {{120, 1}, {121, 0}, {-5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        InstallationResultHandler handler;
        ASSERT_TRUE(handler.installationStarted(kId));
        installerStores(0, kNow - c.age);
        QSignalSpy ok(&handler, &InstallationResultHandler::installationCompletedSuccessfully);
        log_.clear();
        nextStart(handler);
        EXPECT_EQ(ok.count(), c.reported);
        EXPECT_NE(log_.find("Result is " + std::to_string(c.age) + " secs old"), std::string::npos);
        EXPECT_FALSE(userSettings().contains("LatestInstallId"));
    }
}

TEST_F(InstallationResultHandlerTest, CodesMapToTheirSignals) {
    InstallationResultHandler handler;
    QSignalSpy ok(&handler, &InstallationResultHandler::installationCompletedSuccessfully);
    QSignalSpy toComplete(&handler, &InstallationResultHandler::installationErrorDetectedRebootRequiredToComplete);
    QSignalSpy beforeInstall(&handler, &InstallationResultHandler::installationErrorCannotContinueBeforeReboot);
    QSignalSpy generic(&handler, &InstallationResultHandler::installationErrorGeneric);
    for (int code : {0, 100, 101, 7}) handler.handleInstallationResultNotification(code);
    EXPECT_EQ(ok.count(), 1);
    EXPECT_EQ(toComplete.count(), 1);
    EXPECT_EQ(beforeInstall.count(), 1);
    ASSERT_EQ(generic.count(), 1);
    EXPECT_EQ(generic.at(0).at(0).toInt(), 7);
}

TEST_F(InstallationResultHandlerTest, NoStartTimeMeansNoLookUp) {
    installerStores(0, kNow);
    for (bool withZeroTime : {false, true}) {
        SCOPED_TRACE(withZeroTime);
        {
            QSettings s = userSettings();
            s.setValue("LatestInstallId", kId);
            if (withZeroTime) s.setValue("LatestInstallationStartTime", 0);
        }
        InstallationResultHandler handler;
        QSignalSpy ok(&handler, &InstallationResultHandler::installationCompletedSuccessfully);
        log_.clear();
        nextStart(handler);
        EXPECT_NE(log_.find("Searching for results for installation id:"), std::string::npos);
        EXPECT_EQ(log_.find("Latest installation started at:"), std::string::npos);
        EXPECT_EQ(ok.count(), 0);
        EXPECT_TRUE(userSettings().contains("LatestInstallId"));
    }
}

}  // namespace
