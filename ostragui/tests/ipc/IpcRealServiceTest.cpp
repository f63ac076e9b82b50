// The GUI's IPC client against the real service: jvvpnservice runs in this test's own network
// namespace, admits the test program's folder (AllowedClientPaths, set with jvreg), stores
// what the GUI asks for where an administrator's jvreg reads it, and stops cleanly by svcctl
// while the GUI is connected.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jvvpnsdk/JVVpn.h"
#include "ostragui/ipc/IpcClient.h"
#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "ostragui_ipc_service_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Processes events until the condition holds; false after two minutes (a guard against a
// hang, not a timing assumption).
template <typename Condition>
bool waitFor(Condition condition) {
    return QTest::qWaitFor(condition, 20000);
}

const std::string kProductKey = "'HKLM\\Software\\Corvalt\\Velmora'";

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string programFolder() {
    char buffer[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? folderOf(std::string(buffer, static_cast<std::size_t>(n))) : std::string();
}

std::string jvreg(const std::string& arguments) {
    return jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 " + arguments + " 2>&1").output;
}

std::string lastRecordLine() {
    std::ifstream in(plat::serviceStatusRecordPath("Velmora Service"));
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// The service's log lines about the GUI's requests and clients, for a failure's message.
std::string serviceLog() {
    return jvtest::runCommand("find \"$JV_STATE_ROOT\" -name 'ostraservice*.log' -exec grep -ihE "
                              "'launch|client|admi|refus|request' {} + | tail -40").output;
}

TEST(IpcRealService, LaunchSettingReachesTheRegistryAndSvcctlStopsTheService) {
    application();
    // The service's control socket stays in this test's namespace.
    ASSERT_EQ(0, ::unshare(CLONE_NEWNET));
    ASSERT_EQ(0, jvtest::runCommand("ip link set lo up").exitCode);
    const std::string resolver = plat::stateRoot() + "/resolv.conf";
    std::ofstream(resolver).close();
    ::setenv("JV_RESOLV_CONF", resolver.c_str(), 1);  // the DNS helper's file, not the machine's
    ASSERT_TRUE(sdktest::setAppPath(folderOf(JV_TEST_SERVICE)));
    jvreg("set " + kProductKey + " AllowedClientPaths multi_sz " + sdktest::quoted(programFolder()));

    const pid_t service = ::fork();
    if (service == 0) {
        ::execl(JV_TEST_SERVICE, JV_TEST_SERVICE, nullptr);
        ::_exit(127);
    }
    ASSERT_GT(service, 0);
    // On an early return the service must not outlive the test (it holds the test's output).
    struct Reaper {
        pid_t pid;
        bool reaped = false;
        ~Reaper() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{service};
    const std::string running = "state=4 pid=" + std::to_string(service) + " ";
    ASSERT_TRUE(waitFor([&] { return lastRecordLine().rfind(running, 0) == 0; })) << lastRecordLine();

    ASSERT_TRUE(JVVpnSDK::JVVpn::instance().initialize("ostragui-test", "en", nullptr, nullptr));
    IpcClient client(nullptr);
    ASSERT_TRUE(client.init());

    const std::string get = "get " + kProductKey + " LaunchVelmoraWhenSystemStarts";
    // The settings store keeps a flag as the text "true" or "false".
    client.setLaunchVelmoraAtStartup(true);
    ASSERT_TRUE(waitFor([&] { return jvreg(get).find("\"true\"") != std::string::npos; })) << jvreg(get)
                                                                                              << serviceLog();
    client.setLaunchVelmoraAtStartup(false);
    EXPECT_TRUE(waitFor([&] { return jvreg(get).find("\"false\"") != std::string::npos; })) << jvreg(get)
                                                                                               << serviceLog();

    // Stopped by svcctl while the GUI is connected: a clean exit (a plain stop sends the GUI no
    // "terminate"; only the service's exit for an update does).
    EXPECT_EQ(0, jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " default stop >/dev/null").exitCode);
    int status = -1;
    EXPECT_EQ(service, ::waitpid(service, &status, 0));
    reaper.reaped = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    JVVpnSDK::JVVpn::instance().uninitialize();
}

}  // namespace
