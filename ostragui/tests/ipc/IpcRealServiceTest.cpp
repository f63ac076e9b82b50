// The GUI's IPC client against the real service: jvvpnservice runs in this test's own network
// namespace, admits the test program's folder (AllowedClientPaths, set with jvreg), stores
// what the GUI asks for where an administrator's jvreg reads it, and stops cleanly by svcctl
// while the GUI is connected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "jvvpnsdk/JVVpn.h"
#include "ostragui/ipc/IpcClient.h"
#include "ostragui/testsupport/RealService.h"
#include "ostragui/tests/ipc/IpcTestFixture.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using ipctest::application;
using ipctest::waitFor;

const std::string kProductKey = "'HKLM\\Software\\Corvalt\\Velmora'";

std::string jvreg(const std::string& arguments) {
    return jvtest::runCommand(std::string(JV_TEST_JVREG) + " --view 32 " + arguments + " 2>&1").output;
}

// The service's log lines about the GUI's requests and clients, for a failure's message.
std::string serviceLog() {
    return jvtest::runCommand("find \"$JV_STATE_ROOT\" -name 'ostraservice*.log' -exec grep -ihE "
                              "'launch|client|admi|refus|request' {} + | tail -40").output;
}

TEST(IpcRealService, LaunchSettingReachesTheRegistryAndSvcctlStopsTheService) {
    application();
    // In a namespace of its own (the service's control socket stays in it), admitting this
    // program's folder; killed when the test ends early.
    jvguitest::RealService service;
    ASSERT_TRUE(service.start(jvtest::programFolder()));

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
    EXPECT_EQ(0, service.finish());
    JVVpnSDK::JVVpn::instance().uninitialize();
}

}  // namespace
