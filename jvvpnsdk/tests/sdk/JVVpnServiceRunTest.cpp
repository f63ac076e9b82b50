// The SDK against the real service: jvvpnservice runs as root in the test's state root (its
// control socket in a network namespace of its own), the SDK's test client sdk_probe runs as
// nobody from a folder the service admits, and svcctl stops the service half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "jvvpnsdk/tests/sdk/SdkTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/Eventually.h"

namespace {

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Waits (at most 60 s) until the status record's last line says RUNNING for a process of the
// namespace, or STOPPED; the service is another process, so it is read again until then.
bool waitForRecord(const std::string& state) {
    const std::string record = plat::serviceStatusRecordPath("Velmora Service");
    for (int i = 0; i < 600; ++i) {
        std::ifstream in(record);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        if (last.rfind("state=" + state + " ", 0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The service in a network namespace of its own; its pid names that namespace for svcctl.
class Service {
public:
    // True once it serves its channel: RUNNING is reported before the agent starts (a restart
    // first puts back a block it finds), "Ready" only once the agent listens.
    bool start() {
        const int ready = sdktest::serviceReadyCount();
        // Its DNS helper renders a resolver file of the test's, never the machine's.
        const std::string resolver = plat::stateRoot() + "/resolv.conf";
        std::ofstream(resolver, std::ios::app).close();
        ::setenv("JV_RESOLV_CONF", resolver.c_str(), 1);
        child_.reset(new sdktest::Child({"/usr/bin/unshare", "-n", "--", JV_TEST_SERVICE}));
        return waitForRecord("4") && jvtest::eventually([&] { return sdktest::serviceReadyCount() > ready; }, std::chrono::seconds(60),
                                                         std::chrono::milliseconds(100));
    }
    bool stop() {
        if (!child_) return false;
        // unshare runs the service in its own process: its pid names the namespace.
        const int stopped = jvtest::runCommand("nsenter --net=/proc/" + std::to_string(child_->pid()) + "/ns/net " +
                                               JV_TEST_SVCCTL + " default stop >/dev/null")
                                .exitCode;
        const bool done = waitForRecord("1");
        child_->finish();
        child_.reset();
        return stopped == 0 && done;
    }
    ~Service() {
        if (child_) stop();
    }

private:
    std::unique_ptr<sdktest::Child> child_;
};

TEST(ServiceRun, ProbeAsNobodyAgainstTheService) {
    const std::string reg = std::string(JV_TEST_JVREG) + " --view 32 set 'HKLM\\Software\\Corvalt\\Velmora' ";
    ASSERT_TRUE(sdktest::setAppPath(folderOf(JV_TEST_SERVICE)));
    ASSERT_EQ(0, jvtest::runCommand(reg + "AllowedClientPaths multi_sz " + sdktest::quoted(folderOf(JV_TEST_SDK_PROBE)) +
                                    " >/dev/null")
                     .exitCode);
    // nobody reaches the state root (the registry and the channel folders in it).
    ASSERT_EQ(0, jvtest::runCommand("chmod 0755 " + sdktest::quoted(plat::stateRoot())).exitCode);
    Service service;
    ASSERT_TRUE(service.start());
    sdktest::Child probe({"/usr/bin/setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", JV_TEST_SDK_PROBE,
                          "service"});
    EXPECT_EQ("init:true", probe.readLine());
    EXPECT_EQ("status:true", probe.readLine());
    EXPECT_EQ("raw:true", probe.readLine());
    ASSERT_TRUE(service.stop());
    probe.writeLine("stopped");
    EXPECT_EQ("killswitch:false", probe.readLine());
    EXPECT_EQ("networks:0", probe.readLine());
    ASSERT_TRUE(service.start());
    probe.writeLine("running");
    EXPECT_EQ("reinit:true", probe.readLine());
    EXPECT_EQ("status-again:true", probe.readLine());
    EXPECT_EQ("callback-on-main:false", probe.readLine());
    // No thread the SDK started and no socket are left.
    EXPECT_EQ("threads left:0 sockets:0", probe.readLine());
    EXPECT_EQ(0, probe.finish());
}

}  // namespace
