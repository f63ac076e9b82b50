// The update road with its real peers: the updater and the update-channel handler against the
// Python update server, each package published by the fixture's tools (the manifest signed by
// a package root's signer, the installer carrying the maker's code signature inside), the
// installer a stub that records how it ran. A correctly signed newer update is found,
// downloaded, verified and started; a package signed under another root, a download cut
// short, an older version and an installer without the maker's signature are refused with
// their errors, and nothing runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tests/SignatureTestSupport.h"
#include "ostragui/services/AutoUpdater.h"
#include "ostragui/tests/services/EnglishStringTable.h"
#include "ostragui/tests/services/ServicesTestSupport.h"
#include "ostragui/services/Vorn2UpdateHandler.h"
#include "ostragui/tests/controller/BoxAnswerer.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/RunAs.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/kyt/tests/KytSigning.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"
#include "toolkit/corvalt/tests/vorn2_server_fixture.h"

namespace {

class QuietHost : public IAutoUpdaterHost {
public:
    void quit() override {}
    void showTrayMessage(int, const QString&, const QString&, int, int) override {}
    void setUpdateAttemptsPerVersion(const QString&, int) override {}
    void setCurrentlyDownloadedUpdateVersion(const QString&) override {}
    void openUrl(const QString&) override {}
};

class UpdateRoadTest : public vorn2test::ServerTest {
protected:
    static void SetUpTestSuite() {
        updatertest::useEnglishStringTable();
        svctest::usePrivateUserSettings();
    }
    void SetUp() override {
        signaturetest::makeMakerPki();
        AutoUpdater::resetStaticsForTests();
        jv::logging::setTaggedLogCallback([this](JV::LogLevel, const std::string& category, const std::string& message) {
            log_.append(category + ": " + message + "\n");
        });
        plat::testhooks::setRunAsRecorder([this](const plat::testhooks::RunAsCall& call) {
            std::lock_guard<std::mutex> guard(recordMutex_);
            runAs_.push_back(call);
        });
        plat::testhooks::setElevated(true);
        StartServer();
        ASSERT_EQ(jvtest::runCommand("mkdir -p " + dir_ + "/kyt").exitCode, 0);
        pki_ = std::make_unique<kyttest::SigningPki>(dir_ + "/kyt");
        ASSERT_TRUE(pki_->ok());
    }
    void TearDown() override {
        updater_.reset();
        jvguitest::flushEvents();
        plat::testhooks::setRunAsRecorder(nullptr);
        plat::testhooks::setElevated(std::nullopt);
        jv::logging::setTaggedLogCallback(nullptr);
        StopServer();
    }

    // Version `version` of the product as channel `channel`'s version 1: the stub installer
    // (signed inside by the maker, or not) and its version file, the manifest signed by
    // `kytSigner` of the test's package PKI.
    std::string publish(const std::string& channel, const std::string& version, const std::string& kytSigner,
                        bool installerSigned) {
        const std::string package = dir_ + "/package-" + channel;
        const std::string tools = JV_SOURCE_DIR "/testfixtures/update/";
        std::string command = "mkdir -p '" + package + "/data' && cp " JV_STUB_INSTALLER " '" + package +
                              "/data/VelmoraUpdate.exe' && printf '{\"version\":\"" + version + "\"}' > '" + package +
                              "/data/VelmoraUpdate.json'";
        if (installerSigned)
            command += " && python3 " + tools + "sign_program.py '" + package + "/data/VelmoraUpdate.exe' '" +
                       cryptotest::testPath("maker.crt") + "' '" + cryptotest::testPath("maker.key") + "' '" +
                       cryptotest::testPath("inter.crt") + "'";
        command += " && python3 " + tools + "publish_package.py '" + srv_ + "' " + channel + " 1 '" + package +
                   "' --signer " + dir_ + "/kyt/" + kytSigner + ".pem " + dir_ + "/kyt/" + kytSigner + ".key";
        const auto result = jvtest::runCommand(command + " 2>&1");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return package + "/data/VelmoraUpdate.exe";
    }

    // The updater with the real handler on the test's server and channel.
    AutoUpdater& make(const std::string& channel) {
        AutoUpdaterSeams seams;
        seams.makeHandler = [this, channel](SettingsManager*, bool) -> QObject* {
            Vorn2UpdateEnvironment environment;
            environment.updateBasePath = data_ + "/" + channel + "/";
            environment.serverUrl = base_;
            environment.channelName = channel;
            environment.userAgent = "Velmora/2.0.0.0";
            environment.kytRootCertificate = pki_->root();
            environment.provisioningHost = "localhost";
            environment.librarySink = [this](JV::LogLevel, const std::wstring& text) {
                std::string line;
                for (wchar_t c : text) line += c < 0x80 ? static_cast<char>(c) : '?';
                log_.append(line + "\n");
            };
            return new Vorn2UpdateHandler(environment, false);
        };
        seams.singleShot = [](qint64, std::function<void()>) {};
        seams.runningVersion = [] { return QStringLiteral("2.0.0.0"); };
        updater_ = std::make_unique<AutoUpdater>(&host_, &SettingsManager::readOnlyInstance(), std::move(seams));
        return *updater_;
    }
    void clearRecords() {
        log_.clear();
        std::lock_guard<std::mutex> guard(recordMutex_);
        runAs_.clear();
    }
    std::vector<plat::testhooks::RunAsCall> runAsCalls() const {
        std::lock_guard<std::mutex> guard(recordMutex_);
        return runAs_;
    }
    bool logged(const std::string& text) const { return log_.contains(text); }

    QuietHost host_;
    std::unique_ptr<kyttest::SigningPki> pki_;
    std::unique_ptr<AutoUpdater> updater_;
    // The handler's worker threads log and start programs while the test thread reads.
    mutable std::mutex recordMutex_;
    std::vector<plat::testhooks::RunAsCall> runAs_;
    svctest::LockedLog log_;
};

TEST_F(UpdateRoadTest, SignedNewerUpdateStartsEveryFaultyOneIsRefused) {
    const struct {
        const char* channel;
        const char* version;
        const char* kytSigner;
        bool installerSigned;
        const char* fault;    // faults.json of the server, or null
        const char* outcome;  // the log line that ends the road
        bool runs;
    } cases[] = {
        {"signed", "2.1.0.0", "signer", true, nullptr, "Installer ret val:", true},
        {"otherroot", "2.1.0.0", "other-signer", true, nullptr, "Kyt verification failed!", false},
        {"cut", "2.1.0.0", "signer", true, "{\"f/\":{\"cut_after\":300}}", "Num tries for current version:", false},
        {"older", "1.9.0.0", "signer", true, nullptr, "Already up-to-date, available update is:", false},
        {"unsigned", "2.1.0.0", "signer", false, nullptr, "failed signature check: NotSigned", false},
    };
    const QString install = QObject::tr("desktop_message_new_update_available_download");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        const std::string installer = publish(c.channel, c.version, c.kytSigner, c.installerSigned);
        vorn2test::put(srv_ + "/faults.json", c.fault ? c.fault : "{}");
        const std::string record = dir_ + "/record-" + c.channel;
        ASSERT_EQ(jvtest::runCommand("mkdir -p '" + record + "'").exitCode, 0);
        ::setenv("JV_STUB_RECORD", record.c_str(), 1);
        // The question is answered "Install"; any later box is closed.
        ctrltest::BoxAnswerer boxes({[install](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == install) return button->click();
            box->reject();
        }});
        clearRecords();
        AutoUpdater::resetStaticsForTests();
        make(c.channel).checkUpdatesFromUI();
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return logged(c.outcome); }, 120000)) << log_.text();
        if (c.runs) {
            ASSERT_TRUE(jvguitest::processEventsUntil([&] { return std::ifstream(record + "/args").good(); })) << log_.text();
            EXPECT_EQ(jvtest::readFile(record + "/bytes"), jvtest::readFile(installer));
            EXPECT_EQ(jvtest::readFile(record + "/args").rfind("--elevated --silent --install-id {", 0), 0u);
            const auto calls = runAsCalls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TRUE(calls[0].elevated);
            ASSERT_FALSE(boxes.texts.empty());
            EXPECT_NE(boxes.texts[0].find("(2.1.0.0)"), std::string::npos) << boxes.texts[0];
        } else {
            jvguitest::flushEvents();
            EXPECT_TRUE(runAsCalls().empty());
            EXPECT_FALSE(std::ifstream(record + "/args").good());
        }
        updater_.reset();
        jvguitest::flushEvents();
    }
}

// A check that finds the running version, or an older one, has not failed: the window then
// says the product is up to date. A channel the server does not know is a failed check.
TEST_F(UpdateRoadTest, ACheckThatFindsNothingNewerHasNotFailed) {
    const struct {
        const char* channel;
        const char* version;  // null: nothing published
        bool failed;
    } cases[] = {
        {"current", "2.0.0.0", false},
        {"behind", "1.9.0.0", false},
        {"unknown", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        if (c.version) publish(c.channel, c.version, "signer", true);
        vorn2test::put(srv_ + "/faults.json", "{}");
        ctrltest::BoxAnswerer boxes;
        clearRecords();
        AutoUpdater::resetStaticsForTests();
        AutoUpdater& updater = make(c.channel);
        std::vector<bool> states;
        QObject::connect(&updater, &AutoUpdater::updateCheckStateChanged, [&](bool ongoing) { states.push_back(ongoing); });
        updater.checkUpdatesFromUI();
        ASSERT_TRUE(jvguitest::processEventsUntil(
            [&] { return states.size() >= 2 && states.front() && !states.back() && !updater.isUpdateHandlerActive(); },
            120000))
            << log_.text();
        jvguitest::flushEvents();
        EXPECT_EQ(c.failed, updater.hasUpdateHandlerFailed()) << log_.text();
        EXPECT_EQ(0, boxes.answered()) << log_.text();
        updater_.reset();
        jvguitest::flushEvents();
    }
}

}  // namespace
