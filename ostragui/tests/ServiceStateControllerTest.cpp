// The service restart machine with a scripted service (the injected query), the elevation
// prompt played by a recorder program, and the relaunch seen by another recorder program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTimer>

#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/CryptoTestSupport.h"
#include "ostragui/core/ServiceStateController.h"
#include "ostragui/testsupport/GuiTestSupport.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/FileText.h"

namespace {

const std::string kTools = JV_GUI_TEST_TOOLS;

using jvtest::readFile;

// The service as a script of answers, one per query; the last answer repeats.
struct ScriptedService {
    struct Answer {
        bool running;
        quint64 pid;
    };
    std::deque<Answer> answers;
    int queries = 0;

    ServiceStateController::ServiceQuery query() {
        return [this](quint64& pid) {
            ++queries;
            const Answer answer = answers.front();
            if (answers.size() > 1) answers.pop_front();
            pid = answer.pid;
            return answer.running;
        };
    }
};

class RestartMachine : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string root = plat::stateRoot();
        elevatorLog_ = root + "/elevator.log";
        relaunchLog_ = root + "/relaunch.log";
        ::setenv("JV_ELEVATOR", (kTools + "/elevator-recorder.sh").c_str(), 1);
        ::setenv("JV_SVCCTL", "/opt/velmora/svcctl", 1);
        ::setenv("JV_TEST_ELEVATOR_LOG", elevatorLog_.c_str(), 1);
        ::setenv("JV_TEST_RELAUNCH_LOG", relaunchLog_.c_str(), 1);
        acceptElevation(true);
    }
    void acceptElevation(bool accept) { ::setenv("JV_TEST_ELEVATOR_EXIT", accept ? "0" : "126", 1); }

    std::unique_ptr<ServiceStateController> controller(ScriptedService& service) {
        ServiceStateController::Timing timing;
        timing.startDelayMs = 1;
        timing.pollIntervalMs = 1;
        auto made = std::make_unique<ServiceStateController>(nullptr, service.query(), timing);
        made->setRelaunchProgram(QString::fromStdString(kTools + "/relaunch-recorder.sh"));
        return made;
    }

    // Runs the event loop until the controller leaves it; its exit code (99: it never did).
    int runUntilExit() {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(60000);
        return QCoreApplication::exec();
    }

    // The relaunched program's arguments, once it has written them.
    std::vector<std::string> relaunchArguments() {
        EXPECT_TRUE(jvguitest::processEventsUntil([&] { return QFile::exists(QString::fromStdString(relaunchLog_)); }));
        std::vector<std::string> args;
        std::istringstream lines(readFile(relaunchLog_));
        for (std::string line; std::getline(lines, line);) args.push_back(line);
        return args;
    }

    std::string elevatorLog_;
    std::string relaunchLog_;
};

const char* const kElevatedCommand =
    "/opt/velmora/svcctl\nsc\nstop\nVelmora Service\nsc\nstart\nVelmora Service\n--\n";

TEST_F(RestartMachine, PathsThroughStopAndStart) {
    struct Case {
        const char* name;
        std::deque<ScriptedService::Answer> answers;
        int queries;  // capture + every check
        const char* logged;
    };
    const Case cases[] = {
        // Stopped and started again within one poll: a new pid on entry skips the stop wait.
        {"restarted in one poll", {{true, 100}, {true, 200}}, 3, "New service process already started"},
        // Never stops: the first check and 20 re-checks, then on; it runs, so the start wait ends at once.
        {"never stops", {{true, 100}}, 1 + 1 + 21 + 1, "Waited for service state change too long"},
        // Stop pending (not running) counts as stopped; start pending (not running) is waited for.
        {"stops, then starts slowly", {{true, 100}, {true, 100}, {false, 100}, {false, 0}, {false, 300}, {true, 300}},
         6, "Correct state reached, proceed to next state"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(relaunchLog_.c_str());
        std::remove(elevatorLog_.c_str());
        ScriptedService service{c.answers};
        auto restart = controller(service);
        cryptotest::LogCapture log;
        EXPECT_TRUE(restart->initiateServiceAndAppRestart());
        EXPECT_TRUE(restart->isActive());
        EXPECT_EQ(runUntilExit(), 0);
        EXPECT_FALSE(restart->isActive());
        EXPECT_EQ(service.queries, c.queries);
        EXPECT_TRUE(log.has(c.logged)) << log.all();
        EXPECT_TRUE(log.has("service restart state machine completed succesfully"));
        EXPECT_EQ(readFile(elevatorLog_), kElevatedCommand);
        EXPECT_EQ(relaunchArguments(), std::vector<std::string>{"-r"});
    }
}

TEST_F(RestartMachine, SecondRequestWhileActiveIsRefused) {
    ScriptedService service{{{true, 100}}};
    auto restart = controller(service);
    cryptotest::LogCapture log;
    EXPECT_TRUE(restart->initiateServiceAndAppRestart());
    EXPECT_FALSE(restart->initiateServiceAndAppRestart());
    EXPECT_TRUE(log.has("Restart already active"));
    EXPECT_EQ(runUntilExit(), 0);
}

TEST_F(RestartMachine, DeclinedElevationCancelsOnceAndAllowsALaterAttempt) {
    ScriptedService service{{{true, 100}}};
    auto restart = controller(service);
    QSignalSpy canceled(restart.get(), &ServiceStateController::serviceRestartCanceled);
    cryptotest::LogCapture log;
    acceptElevation(false);
    EXPECT_TRUE(restart->initiateServiceAndAppRestart());
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return canceled.count() > 0; }));
    jvguitest::flushEvents();
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_FALSE(restart->isActive());
    EXPECT_TRUE(log.has("ShellExecute user refused error: 1223")) << log.all();
    EXPECT_TRUE(log.has("Failed to restart service"));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(relaunchLog_)));

    // The next attempt runs through, on a machine of its own.
    acceptElevation(true);
    std::remove(elevatorLog_.c_str());
    service.answers = {{true, 100}, {false, 0}, {false, 0}, {true, 101}};
    EXPECT_TRUE(restart->initiateServiceAndAppRestart());
    EXPECT_EQ(runUntilExit(), 0);
    EXPECT_EQ(canceled.count(), 1);
    EXPECT_EQ(readFile(elevatorLog_), kElevatedCommand);
    EXPECT_EQ(relaunchArguments(), std::vector<std::string>{"-r"});
}

// The prompt stays open: the GUI thread keeps running its events and the machine waits for
// the answer without posting anything; the answer (accepted or declined) then moves it on.
TEST_F(RestartMachine, GuiThreadRunsWhileThePromptIsOpen) {
    const std::string hold = plat::stateRoot() + "/prompt";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    ::setenv("JV_TEST_ELEVATOR_HOLD", hold.c_str(), 1);
    const auto answerPrompt = [&] {
        std::ofstream(hold) << "answer\n";  // opens once the elevator reads
    };
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        std::remove(elevatorLog_.c_str());
        acceptElevation(accept);
        ScriptedService service{{{true, 100}, {false, 0}, {true, 101}}};
        auto restart = controller(service);
        QSignalSpy canceled(restart.get(), &ServiceStateController::serviceRestartCanceled);
        cryptotest::LogCapture log;
        ASSERT_TRUE(restart->initiateServiceAndAppRestart());
        // The elevator has the command while this thread still turns its event loop.
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return readFile(elevatorLog_) == kElevatedCommand; }));
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(1);
        ASSERT_TRUE(jvguitest::processEventsUntil([&] { return ticks >= 3; }));
        EXPECT_EQ(service.queries, 1);  // only the capture: nothing moved on before the answer
        EXPECT_EQ(canceled.count(), 0);
        EXPECT_TRUE(restart->isActive());
        answerPrompt();
        if (accept) {
            EXPECT_EQ(runUntilExit(), 0);
            EXPECT_EQ(relaunchArguments(), std::vector<std::string>{"-r"});
        } else {
            ASSERT_TRUE(jvguitest::processEventsUntil([&] { return canceled.count() > 0; }));
            EXPECT_TRUE(log.has("ShellExecute user refused error: 1223")) << log.all();
            EXPECT_FALSE(restart->isActive());
        }
    }
    ::unsetenv("JV_TEST_ELEVATOR_HOLD");
}

TEST_F(RestartMachine, ElevatorThatCannotStartCancels) {
    ::setenv("JV_ELEVATOR", "/nonexistent/elevator", 1);
    ScriptedService service{{{true, 100}}};
    auto restart = controller(service);
    QSignalSpy canceled(restart.get(), &ServiceStateController::serviceRestartCanceled);
    cryptotest::LogCapture log;
    EXPECT_TRUE(restart->initiateServiceAndAppRestart());
    ASSERT_TRUE(jvguitest::processEventsUntil([&] { return canceled.count() > 0; }));
    EXPECT_TRUE(log.has("ShellExecute error: 2")) << log.all();
    EXPECT_FALSE(restart->isActive());
}

// The real query over the service host's status record.
TEST(ServiceQuery, StateAndPidFromTheServiceRecord) {
    const std::string record = plat::serviceStatusRecordPath("Velmora Service");
    cryptotest::LogCapture log;
    quint64 pid = 1;
    EXPECT_FALSE(ServiceStateController::isServiceRunning(pid));
    EXPECT_EQ(pid, 0u);
    EXPECT_TRUE(log.has("Failed to open service, err:1060")) << log.all();

    plat::makeDirectories(plat::statePath("Services"));
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string content;
        bool running;
        quint64 pid;
    };
    const Case cases[] = {
        {"state=4 pid=" + self + "\n", true, static_cast<quint64>(::getpid())},
        {"state=2 pid=" + self + "\n", false, static_cast<quint64>(::getpid())},  // start pending
        {"state=3 pid=" + self + "\n", false, static_cast<quint64>(::getpid())},  // stop pending
        {"state=1 pid=0\n", false, 0},
        {"state=4 pid=2147483646\n", false, 0},  // the host died: stopped
    };
    for (const Case& c : cases) {
        std::ofstream(record, std::ios::trunc) << c.content;
        EXPECT_EQ(ServiceStateController::isServiceRunning(pid), c.running) << c.content;
        EXPECT_EQ(pid, c.pid) << c.content;
    }
    EXPECT_TRUE(log.has("Current service state is:4, procId:" + self)) << log.all();
}

}  // namespace
