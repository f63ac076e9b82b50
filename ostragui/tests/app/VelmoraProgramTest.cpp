// The program Velmora as users start it: real processes under the test's Xvfb display, the
// SDK's fake service (or none, or the real service), settings set by jvreg, the window found
// and driven by xdotool, screenshots by ImageMagick's import.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/testsupport/RealService.h"
#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

namespace {

namespace fs = std::filesystem;

const char* const kProductKey = "'HKLM\\Software\\Corvalt\\Velmora'";

std::string quote(const std::string& text) { return "'" + text + "'"; }

// In the 32-bit view, the GUI's own.
void jvreg(const std::string& arguments) {
    const auto result = jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 " + arguments + " 2>&1");
    ASSERT_EQ(0, result.exitCode) << arguments << ": " << result.output;
}

// The program's own log, however many processes wrote it.
std::string programLog() {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(plat::stateRoot())) {
        if (entry.path().filename() != "ostragui.log") continue;
        std::ifstream in(entry.path());
        all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return all;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Waits (bounded) for a condition another process brings about.
template <typename Condition>
bool waitFor(Condition condition, int seconds = 90) {
    return jvtest::eventually(condition, std::chrono::seconds(seconds), std::chrono::milliseconds(50));
}

// The program's environment: its render mode kept in the test's own folder.
std::string environment() {
    return "env XDG_CONFIG_HOME=" + quote(plat::stateRoot() + "/config") + " ";
}

// Runs the program to its end; its exit code.
int runToEnd(const std::string& arguments, const std::string& extraEnvironment = "",
             const std::string& program = JV_VELMORA) {
    const auto result = jvtest::runCommand("timeout 120 " + environment() + extraEnvironment + " " + program + " " +
                                           arguments + " >/dev/null 2>&1");
    return result.exitCode;
}

// One program process the test started; ended (SIGTERM, then waited for) when it goes.
class Instance {
public:
    explicit Instance(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("XDG_CONFIG_HOME", (plat::stateRoot() + "/config").c_str(), 1);
            for (const std::string& assignment : extraEnvironment) ::putenv(const_cast<char*>(assignment.c_str()));
            std::vector<char*> argv{const_cast<char*>(JV_VELMORA)};
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Instance() { stop(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    pid_t pid() const { return pid_; }
    // Its exit code once it ended by itself; -1 while running.
    int exitCodeIfEnded() {
        if (ended_) return exitCode_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exitCode_;
    }
    void stop() {
        if (pid_ <= 0 || ended_) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

// Program processes of this test's state root that the test did not start itself (the
// relaunched ones): ended by pid.
std::vector<pid_t> relaunchedInstances(pid_t except = -1) {
    std::vector<pid_t> found;
    const std::string marker = std::string("JV_STATE_ROOT=") + plat::stateRoot();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == except || pid == ::getpid()) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) != fs::path(JV_VELMORA)) continue;
        std::ifstream in(entry.path() / "environ");
        const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (env.find(marker + '\0') != std::string::npos) found.push_back(pid);
    }
    return found;
}

void endRelaunchedInstances() {
    for (const pid_t pid : relaunchedInstances()) ::kill(pid, SIGTERM);
    waitFor([] { return relaunchedInstances().empty(); }, 30);
}

// The program's visible windows, by xdotool.
std::vector<std::string> visibleWindowsOf(pid_t pid) {
    const auto result = jvtest::runCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
    std::vector<std::string> ids;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

bool isDialogWindow(const std::string& window) {
    const auto type = jvtest::runCommand("xprop -id " + window + " _NET_WM_WINDOW_TYPE 2>&1");
    return type.output.find("_NET_WM_WINDOW_TYPE_DIALOG") != std::string::npos;
}

// A message box among the program's windows (its QML window may be mapped while it draws).
std::string dialogWindowOf(pid_t pid) {
    for (const std::string& window : visibleWindowsOf(pid))
        if (isDialogWindow(window)) return window;
    return std::string();
}

// The whole screen as ImageMagick sees it, kept with the test's artifacts.
QImage screenshot(const std::string& name) {
    const std::string path = plat::stateRoot() + "/" + name + ".png";
    const auto result = jvtest::runCommand("import -window root " + quote(path) + " 2>&1");
    EXPECT_EQ(0, result.exitCode) << result.output;
    QImage image(QString::fromStdString(path));
    jvguitest::keepScreenshot(image, QString::fromStdString(name));
    return image;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
Geometry geometryOf(const std::string& window) {
    const auto result = jvtest::runCommand("xdotool getwindowgeometry --shell " + window);
    Geometry g;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

class VelmoraProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdktest::setAppPath("/opt/velmora"));
        fs::create_directories(plat::stateRoot() + "/config");
    }
    void TearDown() override { endRelaunchedInstances(); }
    void startService(const std::string& script = "{}") { ASSERT_TRUE(service.start(script)); }
    bool reachesEventLoop(Instance& instance, std::size_t times = 1) {
        return waitFor([&] {
            return occurrences(programLog(), "***** starting app.exec() *****") >= times ||
                   instance.exitCodeIfEnded() >= 0;
        }) && instance.exitCodeIfEnded() < 0;
    }
    sdktest::FakeService service;
};

}  // namespace

TEST_F(VelmoraProgram, StartsShowsItsWindowAndTalksToTheService) {
    startService();
    // Settings the binding reads: optimized animations, and an opt-in not yet told the service.
    jvreg(std::string("set ") + kProductKey + " VelmoraOptimizeAnimations sz true");
    jvreg(std::string("set ") + kProductKey + " ImproveServiceEnabled sz true");
    Instance gui({});
    ASSERT_TRUE(reachesEventLoop(gui)) << programLog();
    std::vector<std::string> windows;
    ASSERT_TRUE(waitFor([&] { return !(windows = visibleWindowsOf(gui.pid())).empty(); }));
    ASSERT_TRUE(waitFor([&] { return service.countOf("init") >= 1; }));
    const std::string log = programLog();
    EXPECT_NE(std::string::npos, log.find("OstraGui::setWindow: set window")) << log;
    EXPECT_NE(std::string::npos, log.find("HighDPI scaling enabled"));
    EXPECT_EQ(std::string::npos, log.find("Failed to init SDK"));
    EXPECT_NE(std::string::npos, log.find("OstraGui::setWindow: Optimize animations"));
    ASSERT_TRUE(waitFor([&] {
        return service.countOf("ImproveServiceOptInOutStatusSentOnce") == 1 &&
               service.countOf("get_protection_log_status") == 1;
    }));
    // The site list asked for once, after the SDK's "init" (the service pushes it only when it
    // changes, so a GUI started after another client would have none).
    ASSERT_TRUE(waitFor([&] { return service.countOf("get_site_list") >= 1; }));
    EXPECT_EQ("init\nget_site_list\n",
              service.jq(R"(.request | objects | keys[] | select(. == "init" or . == "get_site_list"))"));
    // The home page's colour fills the main area once the window is brought forward.
    const Geometry g = geometryOf(windows.front());
    ASSERT_GE(g.width, 1000);
    ASSERT_TRUE(waitFor([&] {
        const QImage image = screenshot("velmora-started");
        return jvguitest::near(QColor("#003399"), jvguitest::probe(image, g.x + 700, g.y + 500), 8);
    }, 30));
    EXPECT_EQ(-1, gui.exitCodeIfEnded());
}

TEST_F(VelmoraProgram, ASecondInstanceEndsAndBringsTheFirstForwardUnlessMinimized) {
    startService();
    Instance first({});
    ASSERT_TRUE(reachesEventLoop(first)) << programLog();
    EXPECT_EQ(0, runToEnd(""));
    EXPECT_EQ(1u, service.countOf("foreground"));
    EXPECT_EQ(0, runToEnd("-m"));
    EXPECT_EQ(1u, service.countOf("foreground"));
    const std::string log = programLog();
    EXPECT_EQ(2u, occurrences(log, "application already running, exiting"));
    EXPECT_EQ(1u, occurrences(log, "bringOtherGuiInstanceToForegroundIfNeeded: already running minimized"));
    EXPECT_EQ(-1, first.exitCodeIfEnded());
}

TEST_F(VelmoraProgram, OrderlyRefusalsEndWithZero) {
    // Without its customization beside it nothing starts, not even the log.
    const std::string bare = plat::stateRoot() + "/bare";
    fs::create_directories(bare);
    fs::copy_file(JV_VELMORA, bare + "/Velmora");
    EXPECT_EQ(0, runToEnd("", "", bare + "/Velmora"));
    EXPECT_EQ("", programLog());

    // At logon while starting at logon is off.
    jvreg(std::string("set ") + kProductKey + " LaunchVelmoraWhenSystemStarts sz false");
    EXPECT_EQ(0, runToEnd("-m"));
    EXPECT_EQ(1u, occurrences(programLog(), "Exiting because not allowed to run at startup"));

    // A machine in audit mode (both read in the program's own view, the 32-bit one).
    jvreg(std::string("set ") + kProductKey + " AuditModeDetectionEnabled sz 1");
    jvreg("set 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State' ImageState sz "
          "IMAGE_STATE_UNDEPLOYABLE");
    EXPECT_EQ(0, runToEnd(""));
    EXPECT_EQ(1u, occurrences(programLog(), "Exiting because running in Audit mode."));
}

// Started where there is no display (a text console's session): it says so and ends with 1,
// never Qt's abort. Its positive control is every case here, under the run's display.
TEST_F(VelmoraProgram, WithoutADisplayItEndsWithOneAndSaysWhy) {
    EXPECT_EQ(1, runToEnd("", "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"));
    EXPECT_EQ(1u, occurrences(programLog(), "No display to show the window on, exiting"));
}

// Recovery asks first: the restart-service box opens during the controller's init, before the
// event loop; its default answer ("close") ends the program through the loop with 1.
TEST_F(VelmoraProgram, WithoutTheServiceItStartsInRecoveryWithoutItsWindow) {
    Instance gui({});
    std::string box;
    ASSERT_TRUE(waitFor([&] { return !(box = dialogWindowOf(gui.pid())).empty(); })) << programLog();
    std::string log = programLog();
    EXPECT_NE(std::string::npos, log.find("Failed to init SDK"));
    EXPECT_NE(std::string::npos, log.find("show restart service dialog"));
    EXPECT_EQ(std::string::npos, log.find("***** starting app.exec() *****"));
    EXPECT_EQ(-1, gui.exitCodeIfEnded());
    // No window manager here: the box gets the focus directly, then the key.
    jvtest::runCommand("xdotool windowfocus " + box + " key Return");
    ASSERT_TRUE(waitFor([&] { return gui.exitCodeIfEnded() >= 0; })) << programLog();
    EXPECT_EQ(1, gui.exitCodeIfEnded());
    log = programLog();
    EXPECT_NE(std::string::npos, log.find("'close' pressed, quit the app"));
    EXPECT_NE(std::string::npos, log.find("Doing SDK init failure recovery, UI not set visible"));
    EXPECT_NE(std::string::npos, log.find("***** starting app.exec() *****"));
    EXPECT_EQ(std::string::npos, log.find("set window"));
}

// A service that takes requests and answers none (hung): the window and the restart box come
// once "init" has timed out, with nothing else sent to it meanwhile: no request after the
// timed-out "init" holds up the start waiting for an answer.
TEST_F(VelmoraProgram, AServiceThatAnswersNothingGetsOnlyInitBeforeTheRestartBox) {
    startService(R"({"answers":{"init":{"hold":true},"client_ready_for_event":{"hold":true},)"
                 R"("get_status":{"hold":true},"get_site_list":{"hold":true}}})");
    Instance gui({});
    std::string box;
    ASSERT_TRUE(waitFor([&] { return !(box = dialogWindowOf(gui.pid())).empty(); })) << programLog();
    screenshot("hung-service-restart-box");
    EXPECT_EQ("init\n", service.jq(".request | objects | keys[] | select(. != \"sentFromUserId\")"));
    std::string log = programLog();
    EXPECT_NE(std::string::npos, log.find("Failed to init SDK"));
    EXPECT_NE(std::string::npos, log.find("show restart service dialog"));
    // The program's window is up beside the box.
    bool mainWindow = false;
    for (const std::string& window : visibleWindowsOf(gui.pid())) mainWindow = mainWindow || !isDialogWindow(window);
    EXPECT_TRUE(mainWindow);
    jvtest::runCommand("xdotool windowfocus " + box + " key Return");
    ASSERT_TRUE(waitFor([&] { return gui.exitCodeIfEnded() >= 0; })) << programLog();
    EXPECT_EQ(1, gui.exitCodeIfEnded());
    service.control("release");
}

// A relaunch (-r) waits 5 s first; these run as CTest entries of their own.
TEST_F(VelmoraProgram, RelaunchMinimizedStartsAlthoughStartingAtLogonIsOff) {
    startService();
    jvreg(std::string("set ") + kProductKey + " LaunchVelmoraWhenSystemStarts sz false");
    Instance gui({"-m", "-r"});
    ASSERT_TRUE(reachesEventLoop(gui)) << programLog();
    const std::string log = programLog();
    EXPECT_NE(std::string::npos, log.find("Found -r, wait while before continuing restart of the app"));
    EXPECT_NE(std::string::npos, log.find("Restart continues"));
    EXPECT_EQ(std::string::npos, log.find("Exiting because not allowed to run at startup"));
    // Started minimised: the window is closed, the program runs on in the tray; a second
    // start (answered through the service) finds it still there.
    EXPECT_TRUE(visibleWindowsOf(gui.pid()).empty());
    EXPECT_EQ(0, runToEnd(""));
    EXPECT_EQ(1u, service.countOf("foreground"));
    EXPECT_EQ(-1, gui.exitCodeIfEnded());
}

TEST_F(VelmoraProgram, ARefusedInitOnARelaunchShowsTheBoxAndEndsWithMinusOne) {
    startService(R"({"answers":{"init":{"rc":1}}})");
    Instance gui({"-r"});
    std::vector<std::string> windows;
    ASSERT_TRUE(waitFor([&] { return !(windows = visibleWindowsOf(gui.pid())).empty(); })) << programLog();
    screenshot("init-refused-box-screen");
    // The box itself against its reference picture (fonts and llvmpipe are the harness's own).
    const std::string box = plat::stateRoot() + "/init-refused-box.png";
    ASSERT_TRUE(waitFor([&] {
        return jvtest::runCommand("import -window " + windows.front() + " " + quote(box) + " 2>&1").exitCode == 0;
    }, 30));
    jvguitest::keepScreenshot(QImage(QString::fromStdString(box)), "init-refused-box");
    const auto difference = jvtest::runCommand("compare -metric AE -fuzz 10% " + quote(box) + " " +
                                               quote(JV_SOURCE_DIR "/ostragui/tests/app/init-refused-box.png") +
                                               " null: 2>&1");
    EXPECT_EQ(0, difference.exitCode) << "differing pixels: " << difference.output;
    EXPECT_NE(std::string::npos,
              programLog().find("Exiting because app is not initialized properly after app restart"));
    EXPECT_EQ(-1, gui.exitCodeIfEnded());
    // No window manager here: the box gets the focus directly, then the key.
    jvtest::runCommand("xdotool windowfocus " + windows.front() + " key Return");
    ASSERT_TRUE(waitFor([&] { return gui.exitCodeIfEnded() >= 0; }));
    EXPECT_EQ(255, gui.exitCodeIfEnded());
}

TEST_F(VelmoraProgram, WithoutOpenGlItFallsBackToWarpThenSoftware) {
    startService();
    Instance gui({}, {"QT_XCB_GL_INTEGRATION=none"});
    ASSERT_TRUE(waitFor([&] { return gui.exitCodeIfEnded() >= 0; })) << programLog();
    EXPECT_EQ(255, gui.exitCodeIfEnded());
    // The relaunched processes: -r -warp fails the same way, -r -software draws.
    ASSERT_TRUE(waitFor([&] { return programLog().find("***** starting app.exec() *****") != std::string::npos; }, 120))
        << programLog();
    const std::string log = programLog();
    EXPECT_NE(std::string::npos, log.find("Scene graph is not initialized, restarting in warp mode!")) << log;
    EXPECT_NE(std::string::npos, log.find("Scene graph is not initialized, restarting in sw rendering mode!"));
    EXPECT_NE(std::string::npos, log.find("Found -warp"));
    EXPECT_NE(std::string::npos, log.find("Found -software"));
    std::ifstream settings(plat::stateRoot() + "/config/Corvalt/Velmora.conf");
    const std::string stored((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, stored.find("WorkingRenderMode=2")) << stored;
    // The software-drawn window shows the home page's colour.
    const std::vector<pid_t> relaunched = relaunchedInstances();
    ASSERT_EQ(1u, relaunched.size());
    std::vector<std::string> windows;
    ASSERT_TRUE(waitFor([&] { return !(windows = visibleWindowsOf(relaunched.front())).empty(); }));
    const Geometry g = geometryOf(windows.front());
    ASSERT_TRUE(waitFor([&] {
        const QImage image = screenshot("velmora-software");
        return jvguitest::near(QColor("#003399"), jvguitest::probe(image, g.x + 700, g.y + 500), 8);
    }, 30));
}


// The bytes the service sends every GUI before it stops itself for an update.
TEST_F(VelmoraProgram, TheServicesTerminateEndsItWithZero) {
    startService();
    // The exit code is what is checked: in a sanitizer build the leak report at exit (system
    // libraries' one-time allocations, some in modules already unloaded, which the
    // suppressions cannot name) would replace it.
    const char* const asan = std::getenv("ASAN_OPTIONS");
    Instance gui({}, {"ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"});
    ASSERT_TRUE(reachesEventLoop(gui)) << programLog();
    ASSERT_TRUE(waitFor([&] { return service.countOf("init") >= 1; }));
    service.push(3, R"({"terminate":true})");
    ASSERT_TRUE(waitFor([&] { return gui.exitCodeIfEnded() >= 0; })) << programLog();
    EXPECT_EQ(0, gui.exitCodeIfEnded()) << programLog();
    EXPECT_EQ(1u, occurrences(programLog(), "OstraGui::ipcMessage: terminating as requested by service"));
}

namespace {

// The window holding the X input focus, as xdotool reports it ("" when none).
std::string focusedWindow() {
    std::string id = jvtest::runCommand("xdotool getwindowfocus 2>/dev/null").output;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The real service, each test in a network namespace of its own (so each runs as a CTest
// entry of its own).
class VelmoraWithTheRealService : public VelmoraProgram {
protected:
    void SetUp() override {
        VelmoraProgram::SetUp();
        // Debug lines too: the relayed requests are logged at that level, by both.
        jvreg("set 'HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging' LogLevel dword 5");
        const std::string velmora = JV_VELMORA;
        ASSERT_TRUE(realService.start(velmora.substr(0, velmora.rfind('/'))));
    }

    // The service reaches no backend here, so it reports the program's start as failed: each
    // box that opens before the event loop runs (and blocks the start there) is answered "try
    // again". Each retry fails the same way, so after the loop starts one box stays open.
    void answerFailureBoxesBeforeTheLoop(Instance& gui) {
        if (occurrences(programLog(), "***** starting app.exec() *****") >= 1) return;
        const std::string box = dialogWindowOf(gui.pid());
        if (box.empty() || answered_.count(box) != 0) return;
        EXPECT_NE(std::string::npos, programLog().find("handleSdkInitializationFailed")) << programLog();
        jvtest::runCommand("xdotool windowfocus " + box + " key Return");
        answered_.insert(box);
    }

    // The program's own window once its event loop runs ("" when it never shows).
    std::string mainWindowOf(Instance& gui) {
        const bool looping = waitFor([&] {
            answerFailureBoxesBeforeTheLoop(gui);
            return occurrences(programLog(), "***** starting app.exec() *****") >= 1 || gui.exitCodeIfEnded() >= 0;
        });
        if (!looping || gui.exitCodeIfEnded() >= 0) return std::string();
        std::string window;
        waitFor([&] {
            for (const std::string& candidate : visibleWindowsOf(gui.pid()))
                if (!isDialogWindow(candidate)) window = candidate;
            return !window.empty();
        });
        return window;
    }

    // The box left open: every failure but the last was answered, and it shows ("" when none).
    std::string lastFailureBoxOf(Instance& gui) {
        std::string box;
        const bool open = waitFor([&] {
            const std::string log = programLog();
            const std::size_t retries = occurrences(log, "I: OstraGui::handleSdkInitializationFailed: Retry");
            const std::size_t failures = occurrences(log, "E: OstraGui::handleSdkInitializationFailed:");
            box = dialogWindowOf(gui.pid());
            return failures == retries + 1 && !box.empty() && answered_.count(box) == 0;
        });
        return open ? box : std::string();
    }

    jvguitest::RealService realService;

private:
    std::set<std::string> answered_;
};

}  // namespace

TEST_F(VelmoraWithTheRealService, ItInitialisesAndShowsItsWindow) {
    Instance gui({});
    const std::string window = mainWindowOf(gui);
    ASSERT_FALSE(window.empty()) << programLog();
    const std::string log = programLog();
    EXPECT_EQ(std::string::npos, log.find("Failed to init SDK")) << log;
    EXPECT_NE(std::string::npos, log.find("OstraGui::setWindow: set window"));
    const Geometry g = geometryOf(window);
    ASSERT_TRUE(waitFor([&] {
        const QImage image = screenshot("velmora-real-service");
        return jvguitest::near(QColor("#003399"), jvguitest::probe(image, g.x + 700, g.y + 500), 8);
    }, 30));
    gui.stop();
}

// A second start asks the service, which relays the request to every GUI; the first one
// takes the focus back from another window.
TEST_F(VelmoraWithTheRealService, ASecondInstanceRelayedByItFocusesTheFirstWindow) {
    Instance first({});
    const std::string window = mainWindowOf(first);
    ASSERT_FALSE(window.empty()) << programLog();
    // With the last failure's box open no window of the program opens or closes by itself.
    const std::string box = lastFailureBoxOf(first);
    ASSERT_FALSE(box.empty()) << programLog();

    // Another window, the test's own, takes the focus.
    QWindow other;
    other.setGeometry(40, 40, 240, 160);
    other.show();
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return other.isExposed(); }));
    const std::string otherId = std::to_string(other.winId());
    ASSERT_EQ(0, jvtest::runCommand("xdotool windowfocus --sync " + otherId).exitCode);
    ASSERT_EQ(otherId, focusedWindow());

    EXPECT_EQ(0, runToEnd(""));
    // The first's window takes the focus (Qt may hand it on to the box the window is blocked by).
    EXPECT_TRUE(jvguitest::processEventsUntil(
        [&] {
            const std::string focus = focusedWindow();
            return focus == window || focus == box;
        },
        60000))
        << "focus: " << focusedWindow() << ", the first's window: " << window << ", its box: " << box << "\n"
        << programLog();
    EXPECT_EQ(1u, occurrences(realService.log(), "Other UI instance to foreground, from userId:")) << realService.log();
    const std::string log = programLog();
    EXPECT_EQ(1u, occurrences(log, "application already running, exiting"));
    EXPECT_EQ(1u, occurrences(log, "OstraGui::ipcMessage: UI to foreground requested by userId:"));
    EXPECT_EQ(-1, first.exitCodeIfEnded());
}
