// The controller as the updater's host and the program's own service factory: the host's
// requests reach the fake service, its balloon the tray, its links the desktop's URL handler
// and its quit the event loop; the default factory's updater (on a scripted update mechanism)
// reports a download and a counted failure through the controller, against the fake service
// and, in a child run with a network namespace of its own, against the real service, whose
// stored values are read back with jvreg.
#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include "common/settings/SettingsManager.h"
#include "ostragui/testsupport/RealService.h"
#include "ostragui/controller/ControllerEnvironment.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/tests/controller/ControllerFixture.h"
#include "ostragui/tests/controller/UrlRecorder.h"
#include "ostragui/tests/services/ScriptedUpdateHandler.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

using namespace ctrltest;
using jvguitest::processEventsUntil;

namespace {

// Clicks the button labelled `label` (a translation key: the tests run without a translator).
BoxAnswerer::Step clickLabelled(const QString& label) {
    return [label](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            if (button->text() == label) return button->click();
        ADD_FAILURE() << "no button " << label.toStdString();
        box->reject();
    };
}

class UpdaterHostTest : public ControllerTest {
protected:
    void TearDown() override {
        for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
        ControllerTest::TearDown();
        applicationQuitting() = false;
    }
    // The program's factory, its updater on a scripted mechanism offering 3.4.5.6 over a
    // running 3.0.0.0 and a timer that only records what was armed.
    void useProgramServices(const std::string& installer) {
        setControllerServiceFactory(nullptr);
        AutoUpdaterSeams& seams = controllerEnvironment().updaterSeams;
        seams.makeHandler = [this, installer](SettingsManager*, bool) -> QObject* {
            handler = new ScriptedUpdateHandler;
            handler->version = "3.4.5.6";
            handler->installer = QString::fromStdString(installer);
            QObject::connect(handler, &QObject::destroyed, [this] { handler = nullptr; });
            return handler;
        };
        seams.singleShot = [this](qint64 ms, std::function<void()>) { armedMs.push_back(ms); };
        seams.runningVersion = [] { return QStringLiteral("3.0.0.0"); };
        AutoUpdater::resetStaticsForTests();
    }
    // Check, offer, download: the updater stores the downloaded version through the service,
    // finds the installer unsigned and counts a failure of 3.4.5.6. The signature box it opens
    // is answered with "Update now".
    void runCountedFailure(BoxAnswerer& answerer) {
        ASSERT_NE(nullptr, gui->updater());
        gui->updater()->doUpdateCheck(true);
        ASSERT_NE(nullptr, handler);
        EXPECT_EQ(1, handler->checks);
        emit handler->updateAvailable();
        ASSERT_TRUE(processEventsUntil([&] { return handler->downloads == 1; }));
        emit handler->updateDownloaded();
        ASSERT_TRUE(processEventsUntil([&] { return answerer.answered() == 1; }));
    }
    std::string unsignedInstaller() {
        const std::string path = plat::statePath("download/VelmoraUpdate.exe");
        EXPECT_EQ(0, jvtest::runCommand("mkdir -p '" + folderOf(path) + "' && head -c 4096 /dev/urandom > '" + path + "'")
                         .exitCode);
        return path;
    }

    ScriptedUpdateHandler* handler = nullptr;
    std::vector<qint64> armedMs;
};

// A child run: the real service in this process's own network namespace.
class UpdaterRealServiceChild : public UpdaterHostTest {
protected:
    UpdaterRealServiceChild() { setsAppPath = false; }
};

}  // namespace

TEST_F(UpdaterHostTest, EachHostCallReachesItsPeer) {
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    IAutoUpdaterHost& host = *gui;

    // The two requests, as the service reads them.
    host.setUpdateAttemptsPerVersion("vorn2_3_4_5_6", 4);
    host.setCurrentlyDownloadedUpdateVersion("3.4.5.6");
    ASSERT_TRUE(processEventsUntil([&] {
        return service.countOf("setUpdateAttemptsPerVersion") == 1 &&
               service.countOf("setCurrentlyDownloadedUpdateVersion") == 1;
    }));
    EXPECT_EQ("vorn2_3_4_5_6 4\n",
              service.jq(R"jq(select(.request.setUpdateAttemptsPerVersion) | .request.setUpdateAttemptsPerVersion | "\(.version) \(.attempts)")jq"));
    EXPECT_EQ("3.4.5.6\n", service.jq("select(.request.setCurrentlyDownloadedUpdateVersion) | "
                                      ".request.setCurrentlyDownloadedUpdateVersion"));

    // The balloon the updater asks for (kind 11, information, 10 s) shows on the tray.
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    host.showTrayMessage(11, "Velmora updated", "Update installed successfully", QSystemTrayIcon::Information, 10000);
    EXPECT_EQ(11, gui->lastTrayMessageKind());
    ASSERT_TRUE(processEventsUntil([] { return !balloonText().empty(); }));
    EXPECT_NE(std::string::npos, balloonText().find("Velmora updated|"));
    EXPECT_NE(std::string::npos, balloonText().find("Update installed successfully|"));

    // The link goes to the desktop's handler as given.
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    host.openUrl("https://www.example.com/velmora/download?from=update");
    ASSERT_EQ(1, recorder.urls.size());
    EXPECT_EQ("https://www.example.com/velmora/download?from=update", recorder.urls.first().toString().toStdString());

    // Quit ends the running loop with 1.
    QTimer::singleShot(0, gui.get(), [&host] { host.quit(); });
    QEventLoop loop;
    EXPECT_EQ(1, loop.exec());
    EXPECT_TRUE(OstraGui::isQuitting());
    clearQuitRequest();
}

TEST_F(UpdaterHostTest, ProgramUpdaterReportsTheDownloadAndACountedFailureThroughTheController) {
    const std::string installer = unsignedInstaller();
    useProgramServices(installer);
    SettingsManager::instance().setStringValue("UpdateDownloadUrl", "https://www.example.com/velmora/manual");
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    startServiceAndSdk();
    makeController();
    ASSERT_TRUE(gui->init(false));
    // Only its first automatic check is armed, two to three minutes on: none runs in a test.
    ASSERT_EQ(1u, armedMs.size());
    EXPECT_GE(armedMs[0], 120000);
    EXPECT_LT(armedMs[0], 180000);
    EXPECT_EQ(nullptr, handler);

    BoxAnswerer answerer({clickLabelled("button_update_now")});
    runCountedFailure(answerer);
    ASSERT_TRUE(processEventsUntil([&] {
        return service.countOf("setUpdateAttemptsPerVersion") == 1 &&
               service.countOf("setCurrentlyDownloadedUpdateVersion") == 1;
    }));
    EXPECT_EQ("3.4.5.6\n", service.jq("select(.request.setCurrentlyDownloadedUpdateVersion) | "
                                      ".request.setCurrentlyDownloadedUpdateVersion"));
    EXPECT_EQ("vorn2_3_4_5_6 1\n",
              service.jq(R"jq(select(.request.setUpdateAttemptsPerVersion) | .request.setUpdateAttemptsPerVersion | "\(.version) \(.attempts)")jq"));
    // The box offered the manual download, opened through the controller.
    ASSERT_EQ(1, recorder.urls.size());
    EXPECT_EQ("https://www.example.com/velmora/manual", recorder.urls.first().toString().toStdString());
    EXPECT_EQ(1u, logs.countContaining(installer + " failed signature check: "));
    SettingsManager::instance().setStringValue("UpdateDownloadUrl", "");
}

TEST_F(UpdaterRealServiceChild, DISABLED_CountedFailureStored) {
    // The service admits this program's folder; killed when the test ends, also after a failed
    // assertion.
    jvguitest::RealService service;
    ASSERT_TRUE(service.start(jvtest::programFolder()));

    useProgramServices(unsignedInstaller());
    // The service reaches no backend from here: its boxes and the signature box are closed.
    BoxAnswerer answerer;
    ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
    makeController();
    ASSERT_TRUE(gui->init(false));
    runCountedFailure(answerer);
    ASSERT_TRUE(processEventsUntil([] {
        return jvregNumber("UpdateAttempts_vorn2_3_4_5_6") == 1 &&
               jvregValue("CurrentlyDownloadedUpdateVersion").find("3.4.5.6") != std::string::npos;
    })) << jvregValue("UpdateAttempts_vorn2_3_4_5_6") << jvregValue("CurrentlyDownloadedUpdateVersion");
    gui.reset();
    JVVpnSDK::JVVpn::instance().uninitialize();
    EXPECT_EQ(0, jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " default stop >/dev/null").exitCode);
    EXPECT_EQ(0, service.finish());
}

TEST_F(UpdaterHostTest, RealServiceStoresTheCountedFailureAndTheDownloadedVersion) {
    ASSERT_TRUE(sdktest::setAppPath(folderOf(JV_TEST_SERVICE)));
    const qint64 before = static_cast<qint64>(std::time(nullptr));
    EXPECT_TRUE(childTestPasses("UpdaterRealServiceChild.DISABLED_CountedFailureStored"));
    const qint64 after = static_cast<qint64>(std::time(nullptr));
    EXPECT_EQ(1, jvregNumber("UpdateAttempts_vorn2_3_4_5_6"));
    const qint64 stored = jvregNumber("UpdateAttemptTime_vorn2_3_4_5_6");
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, after);
    EXPECT_NE(std::string::npos, jvregValue("CurrentlyDownloadedUpdateVersion").find("\"3.4.5.6\""))
        << jvregValue("CurrentlyDownloadedUpdateVersion");
}

