// Stopping and removing services as the setup programs do, against the real service host:
// test services registered with svcctl and run by setup_test_service.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "jvtl/Exception.h"
#include "jvtl/StringConversion.h"
#include "jvtl/service/Service.h"
#include "newInstaller/install-common/UninstallService.h"
#include "newInstaller/install-common/tests/TestService.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using jvtest::kSc;
using jvtest::MovedClock;
using jvtest::TestService;

TEST(WaitObject, PollsEveryTenthOfASecondAndKeepsItsPredicateAfterATimeOut) {
    // The predicate turns true at the given evaluation; a one-second wait evaluates ten times.
    struct Case {
        int trueAt;
        bool firstResult;
    };
    // 10 is the last evaluation that fits into one second and 11 the first that does not.
    for (const Case& c : {Case{1, true}, Case{10, true}, Case{11, false}}) {
        // The moved clock counts the sleeps instead of spending them, so the waits take no real
        // time.
        MovedClock moved;
        int evaluations = 0;
        jv::sync::WaitObject<void> wait([&] { return ++evaluations >= c.trueAt; }, moved.clock());
        EXPECT_EQ(wait.wait(1), c.firstResult) << c.trueAt;
        // For 1, 10 and 11 this gives 1, 10 and 10: the wait ends with the first success or after
        // the tenth try.
        EXPECT_EQ(evaluations, std::min(c.trueAt, 10)) << c.trueAt;
        if (!c.firstResult) {
            // As many sleeps as evaluations, so it also sleeps after the last failed try.
            EXPECT_EQ(moved.sleeps, 10);
            EXPECT_TRUE(wait.wait(1));  // the kept predicate, evaluated again
        }
        // By now the wait has succeeded in every row, at once or on the second call. A success
        // uses the object up, and both forms of wait then throw.
        try {
            wait.wait(1);
            ADD_FAILURE() << "a second wait after success must throw";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Subsequent call to wait");
        }
        EXPECT_THROW(wait.wait(), std::logic_error);
    }

    // Without a limit it goes on for as long as it takes.
    MovedClock moved;
    int evaluations = 0;
    jv::sync::WaitObject<void> unbounded([&] { return ++evaluations == 1000; }, moved.clock());
    unbounded.wait();
    // One sleep between evaluations and none after the successful one: 1000 tries, 999 sleeps.
    EXPECT_EQ(moved.sleeps, 999);
}

TEST(SetupServices, OpenFailuresCarryTheReasonAndTheSystemError) {
    try {
        jv::Service service(u"JvNoSuchService", plat::SERVICE_QUERY_STATUS | plat::SERVICE_STOP);
        ADD_FAILURE() << "opened a missing service";
    } catch (const jv::Win32ErrorCodeException& e) {
        EXPECT_EQ(e.code(), plat::ERROR_SERVICE_DOES_NOT_EXIST);
        // The rights are printed in decimal: SERVICE_QUERY_STATUS is 4 and SERVICE_STOP is 32,
        // together 36.
        EXPECT_EQ(jvtest::narrow(e.reason()), "Can't open service 'JvNoSuchService' with access rights 36");
        EXPECT_EQ(jvtest::narrow(e.function()), "jv::details::openService");
    }
    const std::u16string missing = u"JvNoSuchService";
    const yp::UninstallService service(missing);
    // For a missing service these two answer false, whereas isDriver throws, so a caller of
    // isDriver has to be ready for the exception.
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(service.stop());
    try {
        service.isDriver();
        ADD_FAILURE() << "isDriver of a missing service must throw";
    } catch (const jv::Win32ErrorCodeException& e) {
        EXPECT_EQ(e.code(), plat::ERROR_SERVICE_DOES_NOT_EXIST);
    }
}

TEST(SetupServices, RunningServiceStopsOnceAndAStoppedOneGetsNoControl) {
    TestService test("JvSetupPrompt", "prompt");
    const std::u16string name = test.wide();
    const yp::UninstallService service(name);
    EXPECT_FALSE(service.isDriver());
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(service.stop());
    // State 1 is stopped. It is read straight after the call without polling, so stop must return
    // only once the service has ended.
    EXPECT_EQ(test.state(), 1);
    EXPECT_EQ(test.controlsSent(), 1);

    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.stop());  // already stopped: nothing sent
    EXPECT_EQ(test.controlsSent(), 1);
    jv::Service stopped(name, plat::SERVICE_QUERY_STATUS | plat::SERVICE_STOP);
    EXPECT_TRUE(stopped.beginStop(true).wait(0));  // not active: tolerated
    // The flag decides what an inactive service means: true accepts it and gives a wait that is
    // already fulfilled, false throws.
    EXPECT_THROW(stopped.beginStop(false), jv::Win32ErrorCodeException);
    EXPECT_EQ(jvtest::runCommand(kSc + "delete " + test.name).exitCode, 0);
}

TEST(SetupServices, StopPendingGetsNoSecondControlAndTheWaitTimesOutAfterFortySeconds) {
    TestService test("JvSetupLinger", "lingering");
    MovedClock moved;
    jv::Service service(test.wide(), plat::SERVICE_QUERY_STATUS | plat::SERVICE_STOP, moved.clock());
    jv::sync::WaitObject<void> first = service.beginStop(false);
    // This wait runs in real time, since the control reaches another process and its state changes
    // only some moments later.
    ASSERT_TRUE(jvtest::eventually([&] { return service.getState() == plat::SERVICE_STOP_PENDING; }));
    EXPECT_EQ(test.controlsSent(), 1);

    // The service is already stopping, so this only gives a second wait on the same stop and sends
    // nothing.
    jv::sync::WaitObject<void> second = service.beginStop(true);
    EXPECT_FALSE(second.wait(yp::UninstallService::kStopTimeoutSeconds));
    // Forty seconds at ten polls a second are 400 sleeps, none of them spent in real time.
    EXPECT_EQ(moved.sleeps, 400);
    EXPECT_EQ(test.controlsSent(), 1);
    // Not running (stop pending): the uninstaller's stop has nothing to do.
    const std::u16string name = test.wide();
    EXPECT_TRUE(yp::UninstallService(name).stop());
    EXPECT_EQ(test.controlsSent(), 1);

    test.letItStop();
    ASSERT_TRUE(jvtest::eventually([&] { return test.state() == 1; }));
    // The time-out above did not use the object up, so it can be asked again. After this success
    // it is spent.
    EXPECT_TRUE(second.wait(0));
    EXPECT_THROW(second.wait(0), std::logic_error);
    // The first wait has its own state and still works after the second is used up.
    EXPECT_TRUE(first.wait(0));
    EXPECT_EQ(jvtest::runCommand(kSc + "delete " + test.name).exitCode, 0);
}

TEST(SetupServices, UninstallCountsAMarkedServiceAsDoneAndNeverClearsTheRebootFlag) {
    TestService running("JvSetupMarked", "prompt");
    TestService stopped("JvSetupGone", "prompt");
    ASSERT_EQ(jvtest::runCommand(kSc + "stop " + stopped.name).exitCode, 0);
    // Deleted while running: marked, the record kept until its stop.
    ASSERT_EQ(jvtest::runCommand(kSc + "delete " + running.name).exitCode, 0);

    bool reboot = false;
    // A stopped service is deleted at once and a missing one is passed over. Neither asks for a
    // reboot.
    yp::uninstallServices({stopped.wide(), u"JvNoSuchService"}, reboot);
    EXPECT_FALSE(reboot);
    // -1 means that no record of the service is left.
    EXPECT_EQ(stopped.state(), -1);
    yp::uninstallServices({running.wide(), u"JvNoSuchService"}, reboot);
    EXPECT_TRUE(reboot);
    // State 4 is running: uninstalling neither stopped the marked service nor failed because of
    // it.
    EXPECT_EQ(running.state(), 4);
    // Nothing in this list needs a reboot, yet the flag stays set, so one flag can collect the
    // results of several calls.
    yp::uninstallServices({u"JvNoSuchService"}, reboot);
    EXPECT_TRUE(reboot);

    const std::u16string name = running.wide();
    EXPECT_TRUE(yp::UninstallService(name).stop());
    // The record goes once the stopped service has ended, which may be a little after stop
    // returns, hence the polling.
    EXPECT_TRUE(jvtest::eventually([&] { return running.state() == -1; }));
}

}  // namespace
