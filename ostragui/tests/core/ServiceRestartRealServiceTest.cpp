// The service restart machine against the real service: jvvpnservice runs in this test's own
// network namespace, the elevation prompt is accepted by a runner that carries out the
// command (the real svcctl stops and starts the service), the state comes from the service
// host's record, and the relaunch is counted by a recorder program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ostragui/core/ServiceStateController.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "ostragui/testsupport/RealService.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"

namespace {

const std::string kTools = JV_GUI_CORE_TEST_TOOLS;

using jvtest::readFile;

// The record's last line as state and pid.
struct RecordState {
    int state = 0;
    long pid = 0;
};

RecordState lastRecord() {
    std::istringstream lines(readFile(plat::serviceStatusRecordPath("Velmora Service")));
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    RecordState r;
    std::sscanf(last.c_str(), "state=%d pid=%ld", &r.state, &r.pid);
    return r;
}

// Polls the record (the service is another process) until `done` holds; at most 60 s.
template <typename Done>
bool waitForRecord(Done done) {
    for (int i = 0; i < 600; ++i) {
        if (done(lastRecord())) return true;
        ::usleep(100000);
    }
    return false;
}

int runUntilExit() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(120000);
    return QCoreApplication::exec();
}

TEST(RestartRealService, AcceptedRestartGivesANewServiceProcessAndOneRelaunch) {
    const std::string root = plat::stateRoot();
    const std::string elevatorLog = root + "/elevator.log";
    const std::string relaunchLog = root + "/relaunch.log";
    ::setenv("JV_ELEVATOR", (kTools + "/elevator-runner.sh").c_str(), 1);
    ::setenv("JV_SVCCTL", JV_TEST_SVCCTL, 1);
    ::setenv("JV_TEST_ELEVATOR_LOG", elevatorLog.c_str(), 1);
    ::setenv("JV_TEST_RELAUNCH_LOG", relaunchLog.c_str(), 1);

    // The service's control socket and channels stay in this test's own namespace; the first
    // process is killed when the test ends early.
    jvguitest::RealService service;
    ASSERT_TRUE(service.start(jvtest::programFolder()));
    const pid_t first = service.pid();
    quint64 seen = 0;
    ASSERT_TRUE(ServiceStateController::isServiceRunning(seen));
    EXPECT_EQ(static_cast<quint64>(first), seen);

    ServiceStateController::Timing timing;
    timing.startDelayMs = 1;
    timing.pollIntervalMs = 500;  // the machine's own re-check budget; the test waits on the record
    ServiceStateController restart(nullptr, &ServiceStateController::isServiceRunning, timing);
    restart.setRelaunchProgram(QString::fromStdString(kTools + "/relaunch-counter.sh"));
    ASSERT_TRUE(restart.initiateServiceAndAppRestart());
    EXPECT_EQ(0, runUntilExit());
    EXPECT_FALSE(restart.isActive());

    // The first process ended by the stop; another one runs.
    EXPECT_EQ(0, service.finish());
    long second = 0;
    EXPECT_TRUE(waitForRecord([&](const RecordState& r) {
        second = r.pid;
        return r.state == 4 && r.pid != 0 && r.pid != first && ::kill(static_cast<pid_t>(r.pid), 0) == 0;
    })) << readFile(plat::serviceStatusRecordPath("Velmora Service"));
    EXPECT_EQ(std::string(JV_TEST_SVCCTL) + "\nsc\nstop\nVelmora Service\nsc\nstart\nVelmora Service\n--\n",
              readFile(elevatorLog));
    EXPECT_TRUE(jvguitest::processEventsUntil([&] { return !readFile(relaunchLog).empty(); }));
    EXPECT_EQ("-r\n", readFile(relaunchLog));

    // The second process is svcctl's (detached): stopped the same way an administrator would.
    EXPECT_EQ(0, jvtest::runCommand(std::string(JV_TEST_SVCCTL) + " default stop >/dev/null").exitCode);
    EXPECT_TRUE(waitForRecord([](const RecordState& r) { return r.state == 1; }));
}

}  // namespace
