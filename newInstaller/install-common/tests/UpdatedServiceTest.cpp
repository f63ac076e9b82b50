// The installer's own service: created or updated, stopped and started, against the real
// service host with test services run by setup_test_service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvtl/Exception.h"
#include "jvtl/service/Service.h"
#include "newInstaller/install-common/UpdatedService.h"
#include "newInstaller/install-common/tests/TestService.h"
#include "platform/Text.h"

namespace {

using jvtest::kServiceProgram;
using jvtest::kSc;
using jvtest::MovedClock;
using jvtest::TestService;

std::u16string wide(const std::string& text) { return plat::toUtf16(text); }

// The result of the stop is not checked, because a test may hand over a service that has already
// ended; the delete has to succeed, or the record would be in the way of the next run.
void removeService(const TestService& test) {
    jvtest::runCommand(kSc + "stop " + test.name);
    EXPECT_EQ(jvtest::runCommand(kSc + "delete " + test.name).exitCode, 0);
}

TEST(UpdatedService, NewServiceIsCreatedNeverStoppedAndStarted) {
    const std::string name = "JvSetupNew";
    // The static commandLineFor is used because no TestService may exist yet: its constructor
    // would register the name, and here the constructor under test has to do that.
    jv::yp::UpdatedService service(wide(name), wide(TestService::commandLineFor(name, "prompt")), u"");
    EXPECT_TRUE(service.isNewlyCreated());
    service.makeAutomaticallyRestarteable();
    const std::string qc = jvtest::runCommand(kSc + "qc " + name).output;
    EXPECT_NE(qc.find("DISPLAY_NAME       : JvSetupNew\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("START_TYPE         : 2"), std::string::npos) << qc;
    EXPECT_NE(qc.find("ERROR_CONTROL      : 0"), std::string::npos) << qc;
    EXPECT_NE(qc.find("RESET_PERIOD (in seconds)    : 3600"), std::string::npos) << qc;
    EXPECT_NE(qc.find("RESTART -- Delay = 10000 milliseconds."), std::string::npos) << qc;

    service.stop();  // created in this run: left alone
    EXPECT_FALSE(service.rebootRequired());
    EXPECT_TRUE(jv::yp::ServiceBase::startService(wide(name)));
    // AlreadyThere makes the constructor return before it creates or starts anything.
    TestService test(name, "prompt", TestService::AlreadyThere);  // the same record, for its queries
    EXPECT_EQ(test.state(), 4);
    // Read before removeService, whose own stop could add a control to the file.
    EXPECT_EQ(test.controlsSent(), 0);
    EXPECT_FALSE(jv::yp::ServiceBase::startService(wide(name)));  // already running
    removeService(test);
}

TEST(UpdatedService, ExistingRunningServiceIsUpdatedStoppedAndStarted) {
    TestService test("JvSetupOld", "prompt");
    {
        auto manager = jv::details::openServiceManager();
        auto handle = jv::details::openService(manager.get(), test.wide(), plat::SERVICE_ALL_ACCESS);
        // SERVICE_NO_CHANGE and the null pointers leave the other settings as they are. The start
        // type and the display name now differ from what a new service gets, so the checks below
        // can tell what the update rewrites (start type back to 2) from what it keeps (the display
        // name).
        ASSERT_TRUE(plat::ChangeServiceConfigW(handle.get(), plat::SERVICE_NO_CHANGE, plat::SERVICE_DEMAND_START,
                                               plat::SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, u"Old Name"));
    }
    // The extra last argument tells the new command line from the registered one, both in the
    // configuration and in the arguments of the running process.
    const std::string newCommand = test.commandLine("prompt") + " updated";
    jv::yp::UpdatedService service(test.wide(), wide(newCommand), u"");
    EXPECT_FALSE(service.isNewlyCreated());
    const std::string qc = test.config();
    EXPECT_NE(qc.find("BINARY_PATH_NAME   : " + newCommand + "\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("DISPLAY_NAME       : Old Name\n"), std::string::npos) << qc;
    EXPECT_NE(qc.find("START_TYPE         : 2"), std::string::npos) << qc;

    service.stop();
    EXPECT_FALSE(service.rebootRequired());
    // State 1 is expected at once, without eventually(): stop() has to return only after the
    // service has ended.
    EXPECT_EQ(test.state(), 1);
    EXPECT_EQ(test.controlsSent(), 1);
    EXPECT_TRUE(jv::yp::ServiceBase::startService(test.wide()));
    EXPECT_EQ(test.state(), 4);
    // The process the host started is the updated command line, not the old one.
    const std::vector<std::string> updated{kServiceProgram, test.name, "prompt", test.controls, test.release,
                                           "updated"};
    EXPECT_EQ(test.runningArguments(), updated);

    // A running service is answered at once.
    MovedClock moved;
    auto manager = jv::details::openServiceManager();
    auto handle = jv::details::openService(manager.get(), test.wide(), plat::SERVICE_QUERY_STATUS);
    plat::SERVICE_STATUS_PROCESS status{};
    // The status is filled in by hand, not queried, so the answer 4 (running) with no sleep shows
    // that this state alone ends the wait.
    status.dwCurrentState = plat::SERVICE_RUNNING;
    EXPECT_EQ(jv::yp::WaitForServiceStatus(handle.get(), status, plat::SERVICE_STOPPED, 0, moved.clock()), 4u);
    EXPECT_EQ(moved.sleeps, 0);
    removeService(test);
}

TEST(UpdatedService, StopPendingGetsNoControlAndAStopThatNeverEndsAsksForAReboot) {
    TestService test("JvSetupStopping", "lingering");
    jv::Service(test.wide(), plat::SERVICE_STOP | plat::SERVICE_QUERY_STATUS).beginStop(false);
    // The service must have reached stop pending (3) first; if stop() still found it running, the
    // single control counted below would prove nothing.
    ASSERT_TRUE(jvtest::eventually([&] { return test.state() == 3; }));

    MovedClock moved;
    jv::yp::UpdatedService service(test.wide(), wide(test.commandLine("lingering")), u"", moved.clock());
    service.stop();
    EXPECT_TRUE(service.rebootRequired());
    EXPECT_EQ(moved.sleeps, 400);  // 40 s
    // The one control is that of beginStop above, so stop() only waited: 400 sleeps over 40 s are
    // 100 ms each.
    EXPECT_EQ(test.controlsSent(), 1);
    test.letItStop();
    EXPECT_TRUE(jvtest::eventually([&] { return test.state() == 1; }));
    removeService(test);
}

TEST(UpdatedService, StartPendingPastSixtySecondsIsNotStarted) {
    // Only registered, because the default setup starts the service and waits for state 4, which
    // this mode does not reach before letItStop writes the release file.
    TestService test("JvSetupSlow", "starting", TestService::RegisteredOnly);
    MovedClock moved;
    EXPECT_FALSE(jv::yp::ServiceBase::startService(test.wide(), moved.clock()));
    EXPECT_EQ(test.state(), 2);
    // One poll sees START_PENDING; then 601 polls, the time-out being strictly greater than 60 s.
    EXPECT_EQ(moved.sleeps, 1 + 601);
    test.letItStop();
    // Giving up the wait does not cancel the start: once released, the same process still gets to
    // running.
    EXPECT_TRUE(jvtest::eventually([&] { return test.state() == 4; }));
    removeService(test);
}

TEST(UpdatedService, RefusedNameThrowsWithThePlatformsReason) {
    try {
        jv::yp::UpdatedService service(u"a/b", u"/bin/true", u"");
        // Reached only when the constructor does not throw; without it the test would pass in that
        // case.
        ADD_FAILURE() << "a refused name was registered";
    } catch (const jv::Win32ErrorCodeException& e) {
        EXPECT_EQ(e.code(), plat::ERROR_INVALID_NAME);
        EXPECT_EQ(jvtest::narrow(e.function()), "jv::details::openService");  // the existence check
        EXPECT_FALSE(std::u16string(e.reason()).empty());
    }
}

}  // namespace
