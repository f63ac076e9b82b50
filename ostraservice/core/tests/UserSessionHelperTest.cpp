// The GUI launcher. In-process: the pending logon, the delay and its fake clock, logoff, stop
// and a disabled launcher. As root, through a copy of this program that carries a
// customization naming a stub GUI: real launches as `nobody` from a session table, checked
// with ps, and what the stub saw (user, arguments, session, folder, open descriptors).
#include "ostraservice/core/HLXUserSessionHelper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/customization/JVVpnCustomization.h"
#include "common/settings/HLXSettingsStorage.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskClock.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "common/tests/CryptoTestSupport.h"
#include "common/tests/DeviceTestSupport.h"
#include "common/tests/ProgramFolderTestSupport.h"
#include "platform/Sessions.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/FakeLeader.h"

namespace {

namespace Keys = HLXSettingsKeys;

// Serves both as the stub script's file name in the application folder and as the
// AutoLaunchAppName value in the customization. The launcher finds the stub only because the two
// agree, and the expected command lines are built from it too.
constexpr const char* kStubName = "VelmoraStub";
// Carries the parent's temporary folder into the child process: runChild() sets it,
// AppFolderSetting and the command line scenario read it.
constexpr const char* kAppFolderVariable = "JV_TEST_APP_FOLDER";

// Replaces the whole table. A row is the session id, its state, the station and the user,
// optionally followed by the leader's pid and the word "graphical", as in "2 active Console
// nobody".
void writeSessionTable(const std::string& text) {
    // An ofstream creates a file but no folders, so the folder has to exist first.
    plat::makeDirectories(plat::statePath("run"));
    std::ofstream(plat::sessionTablePath()) << text;
}

// A scheduler on a clock the test moves, and a helper on it.
struct Launcher {
    // The order of the members matters: the scheduler is built on the clock and the helper on the
    // scheduler, and on destruction the helper goes while its scheduler still exists.
    std::shared_ptr<HLX::ManualTaskClock> clock = std::make_shared<HLX::ManualTaskClock>();
    std::shared_ptr<HLX::TaskScheduler> scheduler = std::make_shared<HLX::TaskScheduler>(clock);
    HLXUserSessionHelper helper{&SettingsManager::instance(), scheduler};

    // Moves the clock and runs what came due; true when something ran.
    bool advance(int64_t ms) {
        // The result says that a task ran, not that a GUI was started: after a cancelled logon the
        // delayed task still runs and this still returns true.
        clock->advance(ms);
        return scheduler->runDueTasks(false);
    }
};

// ---------------------------------------------------------------- in-process

TEST(UserSessionHelperTest, WithoutAnAppNameNothingStarts) {
    // This program carries no customization: AutoLaunchAppName is empty.
    writeSessionTable("2 active Console nobody\n");
    Launcher launcher;
    // The second pass shows that the first left nothing behind that changes the answer. Each pass
    // has its own capture, so each must log the line itself.
    for (int attempt = 0; attempt < 2; ++attempt) {
        cryptotest::LogCapture log;
        EXPECT_TRUE(launcher.helper.launchGUIForAllUserSessions());
        EXPECT_TRUE(log.has("4: HLXUserSessionHelper::launchGUIForUserSessions: Autolaunch is disabled")) << log.all();
        EXPECT_FALSE(log.has("Launching")) << log.all();
    }
    EXPECT_TRUE(launcher.helper.launchedSessions().empty());
    // A disabled launcher must not store the flag: with it set, a later real start would no longer
    // count as the first one and would get -m or not happen at all.
    EXPECT_FALSE(SettingsManager::instance().contains(Keys::UiStartedOnceAfterInstallation.name));
}

TEST(UserSessionHelperTest, LogonWaitsTheDelayAndTheLatestLogonWins) {
    struct Case {
        const char* stored;  // UiStartDelay, null: absent
        int64_t delay;
    };
    // Only a positive stored value is taken as it stands. Absent, zero and negative values all
    // give 10000 ms.
    for (const Case& c : {Case{nullptr, 10000}, Case{"2500", 2500}, Case{"0", 10000}, Case{"-40", 10000}}) {
        SCOPED_TRACE(c.stored ? c.stored : "<absent>");
        if (c.stored) {
            SettingsManager::instance().setIntValue(Keys::UiStartDelay.name, std::atoi(c.stored));
        } else {
            // The settings are one instance for the process, so a value from an earlier case would
            // still be there. The last case leaves -40 behind, which still means 10000 ms to a
            // test that relies on the default.
            SettingsManager::instance().remove(Keys::UiStartDelay.name);
        }
        Launcher launcher;
        launcher.helper.handleUserLogon(2);
        EXPECT_EQ(launcher.helper.pendingLogonSession(), 2);
        EXPECT_FALSE(launcher.advance(c.delay - 1));
        // A second logon before the start restarts the delay and replaces the first.
        launcher.helper.handleUserLogon(3);
        EXPECT_EQ(launcher.helper.pendingLogonSession(), 3);
        // With 2500: the first logon is due at 2500 and the second arrives at 2499, which moves
        // the start to 4999. This step ends at 4998, past the first due time, so a delay that was
        // not restarted would show here. The next millisecond runs the start.
        EXPECT_FALSE(launcher.advance(c.delay - 1));
        cryptotest::LogCapture log;
        EXPECT_TRUE(launcher.advance(1));
        EXPECT_TRUE(log.has("complete delayed ui start")) << log.all();
        EXPECT_TRUE(log.has("current user sessionId:3")) << log.all();
        EXPECT_TRUE(log.has("Starting GUI for session(s):3")) << log.all();
        EXPECT_FALSE(log.has("Starting GUI for session(s):2")) << log.all();
        EXPECT_EQ(launcher.helper.pendingLogonSession(), -1);
        EXPECT_FALSE(launcher.advance(100000));  // exactly one start
    }
}

TEST(UserSessionHelperTest, LogoffCancelsOnlyItsOwnSession) {
    Launcher launcher;
    launcher.helper.handleUserLogon(4);
    launcher.helper.handleUserLogoff(5);
    EXPECT_EQ(launcher.helper.pendingLogonSession(), 4);
    cryptotest::LogCapture log;
    launcher.helper.handleUserLogoff(4);
    EXPECT_TRUE(log.has("Canceled pending logon handling")) << log.all();
    // -1 stands for no pending logon, and the task that runs later logs the same value.
    EXPECT_EQ(launcher.helper.pendingLogonSession(), -1);
    // The task still runs and finds nothing to do.
    log.clear();
    EXPECT_TRUE(launcher.advance(10000));
    EXPECT_TRUE(log.has("current user sessionId:-1")) << log.all();
    EXPECT_FALSE(log.has("Starting GUI")) << log.all();
}

TEST(UserSessionHelperTest, StopAndDestructionDropTheDelayedStart) {
    Launcher launcher;
    launcher.helper.handleUserLogon(2);
    EXPECT_TRUE(launcher.scheduler->containsTask(HLXUserSessionHelper::kDelayedStartTask));
    launcher.helper.stop();
    EXPECT_FALSE(launcher.scheduler->containsTask(HLXUserSessionHelper::kDelayedStartTask));
    EXPECT_FALSE(launcher.advance(20000));

    // The scheduler must outlive the helper to be asked afterwards, which Launcher does not allow,
    // so the second half builds the parts one by one.
    auto clock = std::make_shared<HLX::ManualTaskClock>();
    auto scheduler = std::make_shared<HLX::TaskScheduler>(clock);
    {
        HLXUserSessionHelper helper(&SettingsManager::instance(), scheduler);
        helper.handleUserLogon(2);
        EXPECT_TRUE(scheduler->containsTask(HLXUserSessionHelper::kDelayedStartTask));
    }
    EXPECT_FALSE(scheduler->containsTask(HLXUserSessionHelper::kDelayedStartTask));
}

// A desktop that announces its session before its display is up: the start at logon waits for
// the display (polled on the fake clock) and gives up after a minute.
TEST(UserSessionHelperTest, TheStartAtLogonWaitsForTheDesktopsDisplay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // Must equal the step that Logon advances by, or the first check for the display would not
    // have run when its constructor ends.
    SettingsManager::instance().setIntValue(Keys::UiStartDelay.name, 1000);
    // The row names the leader's pid and marks the session as graphical. The text login at the end
    // of the test leaves the word out, and that alone spares it the wait.
    const auto table = [](const jvtest::FakeLeader& leader) {
        writeSessionTable("2 active Console nobody " + std::to_string(leader.pid) + " graphical\n");
    };
    // A logon of session 2 once its delay has run: the launcher and what it logged.
    struct Logon {
        Launcher launcher;
        cryptotest::LogCapture log;
        // Both members exist before this body runs, so the capture already holds what the logon
        // and its delayed start log.
        Logon() {
            launcher.helper.handleUserLogon(2);
            EXPECT_TRUE(launcher.advance(1000));
        }
    };
    jvtest::XDisplay x;
    ASSERT_FALSE(x.name.empty());
    {
        jvtest::FakeLeader early(65534, {"PATH=/bin"});
        table(early);
        Logon logon;
        Launcher& launcher = logon.launcher;
        cryptotest::LogCapture& log = logon.log;
        EXPECT_TRUE(log.has("Waiting for the display of session:2")) << log.all();
        // Each step of 500 ms runs one poll, which finds no DISPLAY and schedules the next; that
        // is why every advance() returns true although nothing starts.
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(launcher.advance(500));
        EXPECT_FALSE(log.has("Starting GUI")) << log.all();
        EXPECT_EQ(launcher.helper.pendingLogonSession(), 2);
        // The desktop's processes now carry the display, whose server listens.
        jvtest::FakeLeader desktop(65534, {"DISPLAY=" + x.name});
        // The first leader was started without DISPLAY, so a second one carries it and the table
        // is rewritten to name its pid. The next poll picks it up, so the leader is looked up anew
        // at each poll and not remembered from the logon.
        table(desktop);
        EXPECT_TRUE(launcher.advance(500));
        EXPECT_TRUE(log.has("Starting GUI for session(s):2")) << log.all();
        EXPECT_EQ(launcher.helper.pendingLogonSession(), -1);
        EXPECT_FALSE(launcher.advance(100000));
    }
    {
        jvtest::FakeLeader never(65534, {"PATH=/bin"});
        table(never);
        Logon logon;
        Launcher& launcher = logon.launcher;
        cryptotest::LogCapture& log = logon.log;
        // 119 polls of 500 ms make 59500 ms, still inside the minute. The 120th poll reaches 60000
        // ms and gives up.
        for (int i = 0; i < 119; ++i) EXPECT_TRUE(launcher.advance(500));
        EXPECT_FALSE(log.has("did not come up")) << log.all();
        EXPECT_TRUE(launcher.advance(500));
        EXPECT_TRUE(log.has("The display of session:2 did not come up, the GUI is not started")) << log.all();
        EXPECT_FALSE(log.has("Starting GUI")) << log.all();
        EXPECT_EQ(launcher.helper.pendingLogonSession(), -1);
        // Giving up is final: no poll is left in the scheduler, and only a new logon would start
        // another wait.
        EXPECT_FALSE(launcher.advance(100000));
    }
    // A text login is not waited for.
    {
        jvtest::FakeLeader shell(65534, {"PATH=/bin"});
        writeSessionTable("2 active Console nobody " + std::to_string(shell.pid) + "\n");
        Logon logon;
        Launcher& launcher = logon.launcher;
        cryptotest::LogCapture& log = logon.log;
        EXPECT_TRUE(log.has("Starting GUI for session(s):2")) << log.all();
        EXPECT_FALSE(log.has("Waiting for the display")) << log.all();
    }
    // Puts the default delay back for tests that run later in the same process.
    SettingsManager::instance().remove(Keys::UiStartDelay.name);
}

// ---------------------------------------------------------------- child scenarios

// Start-up of a child: the application folder first, then the settings, then a launcher.
struct AppFolderSetting {
    // Only EXPECT can be used here, since ASSERT returns from the function, which a constructor
    // does not allow. Construction therefore goes on after a failure, and the null check keeps a
    // missing variable from being turned into a string.
    AppFolderSetting() {
        const char* folder = std::getenv(kAppFolderVariable);
        EXPECT_NE(folder, nullptr);
        const auto store = HLXSettingsStorage::createInNamespace(
            HLXCustomizationConfig::sdkCompanyName(), HLXCustomizationConfig::sdkProductName(),
            HLXSettingsStorage::LocalMachineReadWrite, jv::registry::RegistryView::Default);
        EXPECT_TRUE(store && store->setString(Keys::AppPath.name, folder ? folder : ""));
    }
};
struct ChildContext {
    // Must stay before the launcher: the launcher's initializer is what first asks for
    // SettingsManager::instance() here, and AppPath has to be in the store by then.
    AppFolderSetting appFolder;
    Launcher launcher;
};

// Prints one marked line such as "launched=2,3", which the parent reads back as
// child.values.at("launched"). With nothing launched the part after the equals sign is empty.
void printLaunched(const HLXUserSessionHelper& helper, const std::string& name) {
    std::string list;
    for (const uint32_t id : helper.launchedSessions()) list += (list.empty() ? "" : ",") + std::to_string(id);
    std::printf("%s%s=%s\n", programtest::kMarker, name.c_str(), list.c_str());
}

// The DISABLED_ prefix keeps GoogleTest from running the child scenarios in a normal run, where
// the folder variable and the customization are absent; the parent tests name them explicitly.
// This one should leave two stubs behind, the first without -m and the second with it.
TEST(UserSessionChild, DISABLED_FirstStartThenLogoffAndLogon) {
    ChildContext child;
    HLXUserSessionHelper& helper = child.launcher.helper;
    EXPECT_TRUE(helper.launchGUIForAllUserSessions());
    printLaunched(helper, "first");
    // Started once: another launch and a logon do nothing in that session.
    helper.launchGUIForAllUserSessions();
    helper.handleUserLogon(2);
    EXPECT_EQ(helper.pendingLogonSession(), -1);
    // The logoff makes the session startable again. Without it the next logon would queue nothing,
    // as the check above shows.
    helper.handleUserLogoff(2);
    helper.handleUserLogon(2);
    EXPECT_TRUE(child.launcher.advance(10000));
    printLaunched(helper, "after");
}

// On the fake clock the first logon would be due at 10000. The second comes at 6000 and moves the
// start to 16000, so the step to 12000 runs nothing and the step to 16000 starts session 3 alone.
TEST(UserSessionChild, DISABLED_TwoLogonsWithinTheDelay) {
    ChildContext child;
    child.launcher.helper.handleUserLogon(2);
    EXPECT_FALSE(child.launcher.advance(6000));
    child.launcher.helper.handleUserLogon(3);
    EXPECT_FALSE(child.launcher.advance(6000));
    EXPECT_TRUE(child.launcher.advance(4000));
    printLaunched(child.launcher.helper, "launched");
}

TEST(UserSessionChild, DISABLED_SessionsThatQualify) {
    ChildContext child;
    // A descriptor the service holds open without close-on-exec.
    const std::string secret = plat::statePath("service-secret.txt");
    const int leaked = ::open(secret.c_str(), O_CREAT | O_RDWR, 0600);
    // From 3 up it lies clear of the standard streams, which the parent checks separately against
    // /dev/null.
    EXPECT_GE(leaked, 3);
    child.launcher.helper.launchGUIForAllUserSessions();
    printLaunched(child.launcher.helper, "launched");
    ::close(leaked);
}

// Without an OEM installation the first start runs without -m whatever the startup setting says.
// Later starts, and every start of an OEM installation, follow that setting: on gives -m, off
// gives no start. The started-once flag ends up true in every row, also where the GUI was not
// started.
TEST(UserSessionChild, DISABLED_CommandLineChoices) {
    ChildContext child;
    SettingsManager& settings = SettingsManager::instance();
    struct Case {
        bool oem;
        bool startedOnce;
        bool launchAtStartup;
        const char* expected;  // the log line's tail
        bool startedOnceAfter;
    };
    const std::string app = std::string(std::getenv(kAppFolderVariable)) + "/" + kStubName;
    // The quotes are part of the match: only the path is in double quotes, and the single quote
    // closes the whole line. The text without -m therefore cannot match a line that has it.
    const std::string withM = "with cmd line '\"" + app + "\" -m'";
    const std::string without = "with cmd line '\"" + app + "\"'";
    // The rows hold pointers into the two strings above, which must stay unchanged and alive as
    // long as the table is used.
    const std::vector<Case> cases = {
        {false, false, false, without.c_str(), true},  // the first start shows the GUI anyway
        {false, false, true, without.c_str(), true},
        {false, true, true, withM.c_str(), true},
        {false, true, false, "GUI launch at startup is disabled", true},
        {true, false, true, withM.c_str(), true},
        {true, false, false, "GUI launch at startup is disabled", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oem) + std::to_string(c.startedOnce) + std::to_string(c.launchAtStartup));
        settings.setBoolValue(Keys::OEMInstallationDetected.name, c.oem);
        settings.setBoolValue(Keys::UiStartedOnceAfterInstallation.name, c.startedOnce);
        settings.setBoolValue(Keys::LaunchVelmoraWhenSystemStarts.name, c.launchAtStartup);
        cryptotest::LogCapture log;
        // The command line is chosen and the flag stored even when there is no session to start
        // in, so each row can be checked without starting a stub.
        child.launcher.helper.launchGUIForAllUserSessions();  // no session qualifies
        EXPECT_TRUE(log.has(c.expected)) << log.all();
        EXPECT_EQ(settings.getBoolValue(Keys::UiStartedOnceAfterInstallation.name), c.startedOnceAfter);
    }
}

// ---------------------------------------------------------------- parent side

// One start of the stub as it recorded itself.
struct StubRun {
    // The members follow the order of the fields in the stub's mark, because readMarks() fills
    // them by position. Moving one means changing the script's printf as well.
    pid_t pid = 0;
    std::string user, args, session, cwd, fds, groups, environment;
};

// Sets up what a real launch needs: a folder with the stub and its marks, and a copy of the
// program with its customization. Tests write the session table, run a child scenario and then
// read what the stubs recorded.
class LaunchAsNobody : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        // mkdtemp() writes the final name into this array, so it cannot be a string literal. It
        // creates the folder for its owner alone, and the chmod below lets nobody enter it and run
        // the stub.
        char pattern[] = "/tmp/jv-gui-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        appFolder_ = pattern;
        ::chmod(appFolder_.c_str(), 0755);
        marks_ = appFolder_ + "/marks";
        ASSERT_EQ(::mkdir(marks_.c_str(), 0755), 0);
        // The stubs run as nobody and create their marks here, while the folder around it stays
        // root's.
        ASSERT_EQ(::chown(marks_.c_str(), 65534, 65534), 0);
        const std::string stub = appFolder_ + "/" + kStubName;
        // The mark is written as .tmp and then renamed, so a reader never sees half a line. Inside
        // the command substitution $$ is still the pid of the main shell, so the list shows that
        // shell's descriptors. The background sleep with wait keeps the shell itself alive for ps,
        // for at most 300 seconds.
        std::ofstream(stub) << "#!/bin/sh\n"
                               "# Records who started it, then waits to be stopped.\n"
                               "fds=$(for f in /proc/$$/fd/*; do echo \"${f##*/}=$(readlink \"$f\")\"; done | tr '\\n' ' ')\n"
                               "printf '%s|%s|%s|%s|%s|%s|%s|%s\\n' \"$$\" \"$(id -un)\" \"$*\" \"$XDG_SESSION_ID\" "
                               "\"$(pwd)\" \"$fds\" \"$(id -G)\" \"$USER $HOME\" > \"" +
                                   marks_ + "/$$.tmp\"\n"
                                            "mv \"" +
                                   marks_ + "/$$.tmp\" \"" + marks_ +
                                   "/$$\"\n"
                                   "sleep 300 &\n"
                                   "wait\n";
        ::chmod(stub.c_str(), 0755);

        program_ = std::make_unique<programtest::ProgramFolder>("launcher");
        const std::string plain = program_->path("customization.txt");
        cryptotest::writeFile(plain, std::string("AutoLaunchAppName=") + kStubName + "\n");
        // The child reads its customization from the encrypted file, so it has to be encrypted
        // with the default key material. This is what enables the launcher there, while the
        // in-process tests find it disabled.
        const HLXCrypto::AesKeyMaterial material = HLXCustomizationConfig::defaultCustomizationKeyMaterial();
        ASSERT_TRUE(programtest::opensslEncrypt(plain, program_->path(JVVpnCustomization::kCustomizationFileName),
                                                cryptotest::hexOf(material.key), cryptotest::hexOf(material.iv)));
    }

    // GoogleTest calls this also after a skip or a failed ASSERT in SetUp, when the paths may
    // still be empty. The marks name the pids, so the stubs are stopped before the folder goes.
    // The negative pid signals the whole process group, so that the stub's sleep ends with its
    // shell.
    void TearDown() override {
        // Every stub started here, also those of a test that stopped early.
        if (!marks_.empty())
            for (const StubRun& run : readMarks()) ::kill(-run.pid, SIGTERM);
        if (!appFolder_.empty()) std::filesystem::remove_all(appFolder_);
    }

    devicetest::ChildRun runChild(const std::string& test) {
        // The child gets this process's state root, so it sees the session table the test wrote. A
        // failed EXPECT in the child gives a nonzero exit code and so fails the parent test, with
        // the child's output as the message.
        const devicetest::ChildRun run =
            devicetest::runChild(*program_, test, plat::stateRoot(), std::string(kAppFolderVariable) + "='" + appFolder_ + "'");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return run;
    }

    // The stubs that have recorded themselves so far.
    std::vector<StubRun> readMarks() const {
        std::vector<StubRun> runs;
        std::error_code error;
        // With the error code, a marks folder that cannot be opened gives an empty loop instead of
        // an exception.
        for (const auto& entry : std::filesystem::directory_iterator(marks_, error)) {
            if (entry.path().extension() == ".tmp") continue;
            std::ifstream file(entry.path());
            std::string line;
            std::getline(file, line);
            std::vector<std::string> fields;
            std::stringstream split(line);
            // An empty field in the middle is kept, as in "812|nobody||2|...", where the stub had
            // no arguments. An empty last field would be lost, but the last one holds at least the
            // blank between $USER and $HOME.
            for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
            // Guards the indexing and the number conversion below against a mark without all eight
            // fields.
            if (fields.size() < 8) continue;
            runs.push_back({static_cast<pid_t>(std::stoi(fields[0])), fields[1], fields[2], fields[3], fields[4],
                            fields[5], fields[6], fields[7]});
        }
        return runs;
    }

    // Waits until `count` stubs have recorded themselves (each writes its mark once it runs).
    std::vector<StubRun> waitForStubs(std::size_t count) {
        // The stubs are real processes, so this waits in real time and not on a fake clock. After
        // 30 seconds it returns what there is, so callers have to check the number themselves.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::vector<StubRun> runs = readMarks();
        while (runs.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            runs = readMarks();
        }
        return runs;
    }

    static std::string ps(pid_t pid) {
        std::string out = cryptotest::run("ps -o user=,args= -p " + std::to_string(pid)).output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    std::string stubPath() const { return appFolder_ + "/" + kStubName; }

    std::string appFolder_;
    std::string marks_;
    std::unique_ptr<programtest::ProgramFolder> program_;
};

TEST_F(LaunchAsNobody, FirstStartWithoutDashMThenWithDashMAfterLogoffAndLogon) {
    writeSessionTable("2 active Console nobody\n");
    const devicetest::ChildRun child = runChild("UserSessionChild.DISABLED_FirstStartThenLogoffAndLogon");
    EXPECT_EQ(child.values.at("first"), "2");
    EXPECT_EQ(child.values.at("after"), "2");
    // The child has already exited. The stubs outlive it, which is why ps can still show them
    // below.
    const std::vector<StubRun> runs = waitForStubs(2);
    ASSERT_EQ(runs.size(), 2u);
    // A set, because the marks are read in no particular order; two equal lines would collapse
    // into one and fail the comparison.
    std::set<std::string> psLines;
    // The newline is removed because the stub's own $(id -G) drops it as well.
    const std::string nobodyGroups = cryptotest::run("id -G nobody | tr -d '\\n'").output;
    const std::string nobodyHome = cryptotest::run("getent passwd nobody | cut -d: -f6 | tr -d '\\n'").output;
    for (const StubRun& run : runs) {
        EXPECT_EQ(run.user, "nobody");
        EXPECT_EQ(run.session, "2");
        EXPECT_EQ(run.cwd, appFolder_);
        EXPECT_EQ(run.groups, nobodyGroups);  // the user's groups, none of root's
        EXPECT_EQ(run.environment, "nobody " + nobodyHome);
        psLines.insert(ps(run.pid));
    }
    // ps pads the user to eight columns and adds a separator, hence three blanks after "nobody".
    // The kernel runs a script through its interpreter, so the line starts with /bin/sh.
    EXPECT_EQ(psLines, (std::set<std::string>{"nobody   /bin/sh " + stubPath(), "nobody   /bin/sh " + stubPath() + " -m"}));
}

TEST_F(LaunchAsNobody, TwoLogonsWithinTheDelayStartOnlyTheLater) {
    writeSessionTable("2 active Console nobody\n3 active Console nobody\n");
    const devicetest::ChildRun child = runChild("UserSessionChild.DISABLED_TwoLogonsWithinTheDelay");
    EXPECT_EQ(child.values.at("launched"), "3") << child.output;
    const std::vector<StubRun> runs = waitForStubs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].session, "3");
}

TEST_F(LaunchAsNobody, OnlyUserSessionsThatAreActiveOrDisconnectedAndNoServiceDescriptor) {
    // Sessions 2 and 3 qualify. 4, 5 and 8 fail on their state, 6 on its station although it is
    // active with a user, and 7 for having no user. Session 0 is not in the table, yet the
    // launcher still reports it.
    writeSessionTable("2 active Console nobody\n"
                      "3 disconnected RDP-Tcp#4 nobody\n"
                      "4 idle Console nobody\n"
                      "5 listen RDP-Tcp\n"
                      "6 active services nobody\n"
                      "7 active Console\n"
                      "8 connected Console nobody\n");
    const devicetest::ChildRun child = runChild("UserSessionChild.DISABLED_SessionsThatQualify");
    EXPECT_EQ(child.values.at("launched"), "2,3");
    EXPECT_TRUE(child.logged("Session:6, is the isolated System session")) << child.output;
    EXPECT_TRUE(child.logged("Session:0, is the isolated System session")) << child.output;
    EXPECT_TRUE(child.logged("There is no logged on user, ignoring session:7")) << child.output;
    const std::vector<StubRun> runs = waitForStubs(2);
    ASSERT_EQ(runs.size(), 2u);
    std::set<std::string> sessions;
    for (const StubRun& run : runs) {
        sessions.insert(run.session);
        EXPECT_EQ(run.args, "");  // the first start after installation: no -m
        // Only the stub's own descriptors: 0-2 on /dev/null, nothing of the service's.
        EXPECT_EQ(run.fds.find("service-secret"), std::string::npos) << run.fds;
        // The list looks like "0=/dev/null 1=/dev/null 2=/dev/null". It is split at blanks and
        // each pair at its first equals sign.
        std::istringstream pairs(run.fds);
        std::map<int, std::string> open;
        for (std::string pair; pairs >> pair;) {
            const std::size_t eq = pair.find('=');
            ASSERT_NE(eq, std::string::npos) << run.fds;
            open[std::stoi(pair.substr(0, eq))] = pair.substr(eq + 1);
        }
        // A descriptor missing from the list reads as an empty string from the map and fails the
        // comparison too.
        for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(open[fd], "/dev/null") << run.fds;
        // Above 2 only what the shell opened itself: its script, its own pipes, or a
        // descriptor it closed while it listed them (no target).
        for (const auto& [fd, target] : open)
            if (fd > 2) EXPECT_TRUE(target.empty() || target == stubPath() || target.rfind("pipe:", 0) == 0) << run.fds;
    }
    EXPECT_EQ(sessions, (std::set<std::string>{"2", "3"}));
}

TEST_F(LaunchAsNobody, CommandLineChoices) {
    // A listening session does not qualify, so no stub starts. The checks are made in the child
    // and reach this test through its exit code.
    writeSessionTable("5 listen RDP-Tcp\n");
    runChild("UserSessionChild.DISABLED_CommandLineChoices");
}

}  // namespace
