// The real VelmoraInstallerUI on the test's X server, driven with xdotool as a user does, with
// the framework's part played by the test: it registers the service, creates the named event,
// starts the program with -installer in the folder of the string tables and waits for the event.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "newInstaller/installerUI/tests/app/InstallerWindowFixture.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"
#include "platform/KnownFolders.h"
#include "platform/Security.h"
#include "platform/StateRoot.h"
#include "platform/Text.h"

namespace installeruitest {
namespace {

std::string logText() {
    return jvtest::runCommand("cat \"$(find \"$JV_STATE_ROOT\" -name VelmoraInstallerUI.log | head -1)\" 2>/dev/null")
        .output;
}

// Left, top, width and height as xwininfo reports them; empty while there is no such window.
std::string geometry() {
    const std::string out =
        jvtest::runCommand("xwininfo -name 'Corvalt Velmora Installer' 2>/dev/null | "
                           "awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} "
                           "/Height/{h=$2} END{if (w) print x\",\"y\",\"w\"x\"h}'")
            .output;
    return out.empty() ? out : out.substr(0, out.size() - 1);
}

void xdotool(const std::string& arguments) { jvtest::runCommand("xdotool " + arguments); }

class InstallerProgramTest : public InstallerTest {
protected:
    // `asUser` places the program in front of setpriv's words, as a launcher runs it as the
    // session's user.
    void start(const QStringList& arguments, const QStringList& asUser = {},
               const QProcessEnvironment& environment = environmentForChild()) {
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(JV_INSTALLER_STRINGS_DIR);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asUser.isEmpty()) program.start(JV_INSTALLER_UI_PROGRAM, arguments);
        else program.start(asUser.front(), asUser.mid(1) + QStringList{JV_INSTALLER_UI_PROGRAM} + arguments);
        ASSERT_TRUE(program.waitForStarted());
    }
    static QProcessEnvironment environmentForChild() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Mesa's own allocations at exit are no concern of ours.
        environment.insert("ASAN_OPTIONS", "intercept_tls_get_addr=0:detect_leaks=0");
        return environment;
    }
    int finish() {
        EXPECT_TRUE(program.waitForFinished(120000));
        return program.exitCode();
    }
    QProcess program;
};

TEST_F(InstallerProgramTest, OtherCommandLinesEndWithOneAndNoWindow) {
    for (const QStringList& arguments : {QStringList{"-Installer"}, QStringList{}, QStringList{"installer"}}) {
        start(arguments);
        EXPECT_EQ(finish(), 1);
        EXPECT_NE(logText().find("ClientApp::Init: Unknown command line mode!"), std::string::npos);
    }
    EXPECT_EQ(geometry(), "");
}

TEST_F(InstallerProgramTest, WalkFromTheWelcomeToTheEventAndOutWithEscape) {
    ASSERT_EQ(jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " sc create 'Velmora Service' /bin/true").exitCode, 0);
    plat::HANDLE event =
        plat::CreateEventW(nullptr, plat::TRUE, plat::FALSE, u"Global\\VelmoraUIInstallationCanProceedEvent");
    ASSERT_NE(event, nullptr);
    start({"-installer"});
    ASSERT_TRUE(jvtest::eventually([] { return !geometry().empty(); }));
    EXPECT_EQ(geometry(), "460,260,1000x560");
    EXPECT_NE(logText().find("ClientApp::Init: Switching to upgrade mode!"), std::string::npos);

    // The welcome page is up once its main button shows (accent blue left of its caption).
    ASSERT_TRUE(jvtest::eventually([] {
        return jvguitest::near(jvguitest::probe(jvguitest::grabScreen(), 460 + 380, 260 + 494), QColor(0, 108, 217), 30);
    }));
    // Dragging the background by (+50, +30) moves the window by that much.
    xdotool("mousemove 960 700 mousedown 1 mousemove 985 715 mousemove 1010 730 mouseup 1");
    ASSERT_TRUE(jvtest::eventually([] { return geometry() == "510,290,1000x560"; })) << geometry();
    // From the main button (500, 494 in the window) it does not.
    xdotool("mousemove 1010 784 mousedown 1 mousemove 1035 799 mousemove 1060 814 mouseup 1");
    // The program takes X's input in order: once a later drag of the background (+50, +30) and
    // back has moved the window, the drag from the button has been handled. Had that one moved
    // the window, the later drags would start elsewhere and never reach these places.
    xdotool("mousemove 1010 730 mousedown 1 mousemove 1035 745 mousemove 1060 760 mouseup 1");
    ASSERT_TRUE(jvtest::eventually([] { return geometry() == "560,320,1000x560"; })) << geometry();
    xdotool("mousemove 1060 760 mousedown 1 mousemove 1035 745 mousemove 1010 730 mouseup 1");
    ASSERT_TRUE(jvtest::eventually([] { return geometry() == "510,290,1000x560"; })) << geometry();
    const auto eulaShown = [] { return logText().find("onShowEulaPageButtonPressed") != std::string::npos; };
    EXPECT_FALSE(eulaShown());  // a press that leaves the button is no click
    xdotool("mousemove 1010 784 click 1");
    ASSERT_TRUE(jvtest::eventually(eulaShown)) << logText();
    EXPECT_EQ(geometry(), "510,290,1000x560");

    // The usage text stores the consent at once; accept lets the framework go on.
    xdotool("mousemove 1010 723 click 1");
    ASSERT_TRUE(jvtest::eventually([] {
        return jvreg("get 'HKCU\\SOFTWARE\\Corvalt\\Velmora' ImproveServiceEnabled") == "sz:\"true\"\n";
    }));
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_TIMEOUT);
    xdotool("mousemove 1010 788 click 1");
    EXPECT_EQ(plat::WaitForSingleObject(event, 120000), plat::WAIT_OBJECT_0);
    const QImage installing = jvguitest::grabScreen().copy(510, 290, 1000, 560);
    jvguitest::keepScreenshot(installing, "program-installing");

    // Escape (the pointer's window has the keyboard) ends the program with 1.
    xdotool("mousemove 1010 500 key Escape");
    EXPECT_EQ(finish(), 1);
    EXPECT_NE(logText().find("Exiting application with code: 1"), std::string::npos);
    plat::CloseHandle(event);
}

// The framework's part as it runs on a machine: a root helper creates the event with a
// descriptor that lets the desktop user set it, starts the program as that user (nobody) and
// waits; the user's accept click ends the wait. The user's own hive keeps the consent.
TEST_F(InstallerProgramTest, AsTheSessionUserTheAcceptEndsTheRootHelpersWait) {
    ASSERT_EQ(::geteuid(), 0u);
    // nobody reaches the state root and has a profile with his hive, as a logon gives him.
    ASSERT_EQ(::chmod(plat::stateRoot().c_str(), 0755), 0);
    ASSERT_TRUE(plat::ensureUserProfile(65534));
    // The display's cookie, readable by him.
    const std::string cookie = plat::statePath("xauthority");
    const char* ownCookie = std::getenv("XAUTHORITY");
    ASSERT_NE(ownCookie, nullptr);
    ASSERT_EQ(jvtest::runCommand("install -m 644 '" + std::string(ownCookie) + "' '" + cookie + "'").exitCode, 0);

    void* descriptor = nullptr;
    ASSERT_TRUE(plat::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        u"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;AU)", plat::SDDL_REVISION_1, &descriptor, nullptr));
    plat::SECURITY_ATTRIBUTES security{sizeof(plat::SECURITY_ATTRIBUTES), descriptor, plat::FALSE};
    plat::HANDLE event =
        plat::CreateEventW(&security, plat::TRUE, plat::FALSE, u"Global\\VelmoraUIInstallationCanProceedEvent");
    plat::LocalFree(descriptor);
    ASSERT_NE(event, nullptr);

    QProcessEnvironment environment = environmentForChild();
    environment.insert("XAUTHORITY", QString::fromStdString(cookie));
    environment.insert("MESA_SHADER_CACHE_DISABLE", "true");
    start({"-installer"}, {"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"},
          environment);
    ASSERT_TRUE(jvtest::eventually([] { return !geometry().empty(); })) << logText();
    EXPECT_EQ(jvtest::runCommand("ps -o uid= -p " + std::to_string(program.processId())).output, "65534\n");
    ASSERT_TRUE(jvtest::eventually([] {
        return jvguitest::near(jvguitest::probe(jvguitest::grabScreen(), 460 + 380, 260 + 494), QColor(0, 108, 217), 30);
    }));
    xdotool("mousemove 960 754 click 1");
    const auto eulaShown = [] { return logText().find("onShowEulaPageButtonPressed") != std::string::npos; };
    ASSERT_TRUE(jvtest::eventually(eulaShown)) << logText();

    xdotool("mousemove 960 693 click 1");
    const std::string consent = "get 'HKEY_USERS\\" + plat::toUtf8(plat::sidForUid(65534)) +
                                "\\SOFTWARE\\Corvalt\\Velmora' ImproveServiceEnabled";
    ASSERT_TRUE(jvtest::eventually([&] { return jvreg(consent) == "sz:\"true\"\n"; })) << jvreg(consent);
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_TIMEOUT);
    xdotool("mousemove 960 758 click 1");
    EXPECT_EQ(plat::WaitForSingleObject(event, 120000), plat::WAIT_OBJECT_0) << logText();
    EXPECT_EQ(logText().find("Failed to open synchro event!"), std::string::npos);

    xdotool("mousemove 960 500 key Escape");
    EXPECT_EQ(finish(), 1);
    plat::CloseHandle(event);
}

}  // namespace
}  // namespace installeruitest
