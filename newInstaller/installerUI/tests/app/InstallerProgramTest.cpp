// The real VelmoraInstallerUI on the test's X server, driven with xdotool as a user does, with
// the framework's part played by the test: it registers the service, creates the named event,
// starts the program with -installer in the folder of the string tables and waits for the event.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "newInstaller/installerUI/tests/app/InstallerWindowFixture.h"
#include "platform/Handles.h"
#include "platform/KernelObjects.h"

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
    void start(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Mesa's own allocations at exit are no concern of ours.
        environment.insert("ASAN_OPTIONS", "intercept_tls_get_addr=0:detect_leaks=0");
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(JV_INSTALLER_STRINGS_DIR);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(JV_INSTALLER_UI_PROGRAM, arguments);
        ASSERT_TRUE(program.waitForStarted());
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
    EXPECT_EQ(geometry(), "510,290,1000x560");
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

}  // namespace
}  // namespace installeruitest
