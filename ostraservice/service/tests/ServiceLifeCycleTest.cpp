// The service program as a process: jvvpnservice in a network namespace of its own
// (`unshare -n`, so its control socket is private to the test), controlled by svcctl and by
// signals, its status record and log read back. The state root is the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostraservice/service/RunningAgentGuard.h"
#include "platform/StateRoot.h"
#include "platform/service/ServiceControl.h"
#include "platform/testsupport/RunCommand.h"

namespace {

const std::string kService = JV_SERVICE_PROGRAM;
const std::string kSvcctl = JV_SVCCTL_PROGRAM;
const std::string kJvreg = JV_REG_PROGRAM;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> recordLines() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(plat::serviceStatusRecordPath("Velmora Service")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string serviceLog() {
    auto found = jvtest::runCommand("find \"$JV_STATE_ROOT\" -name 'ostraservice*.log' -exec cat {} +");
    return found.output;
}

// A bash prelude for scripts run in a fresh network namespace: the programs, the record and
// `waitfor <file> <text>`, which waits (at most 60 s) until the text shows in the file.
std::string prelude() {
    return "set -u; SVC='" + kService + "'; CTL='" + kSvcctl + "'; REC='" +
           plat::serviceStatusRecordPath("Velmora Service") +
           "'; ip link set lo up; "
           "logfile() { find \"$JV_STATE_ROOT\" -name 'ostraservice*.log' | head -1; }; "
           "waitfor() { for i in $(seq 600); do [ -n \"${pid:-}\" ] && ! kill -0 $pid 2>/dev/null && break; f=$1; [ \"$f\" = LOG ] && f=$(logfile); "
           "[ -n \"$f\" ] && grep -q -- \"$2\" \"$f\" 2>/dev/null && return 0; sleep 0.1; done; "
           "echo \"timeout waiting for $2\"; return 1; }; ";
}

jvtest::CommandResult inNamespace(const std::string& script) {
    std::string quoted;
    for (char c : prelude() + script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return jvtest::runCommand("unshare -n bash -c '" + quoted + "' 2>&1");
}

bool hasWords(const std::string& line, std::initializer_list<const char*> words) {
    std::string padded = " " + line + " ";
    for (const char* word : words) {
        if (padded.find(std::string(" ") + word + " ") == std::string::npos) return false;
    }
    return true;
}

// Each way of stopping leaves the same record and a clean exit.
TEST(ServiceLifeCycleTest, StopBySvcctlOrSignalLeavesTheFullRecord) {
    struct Case {
        const char* name;
        const char* stop;
    };
    const Case cases[] = {
        {"svcctl", "\"$CTL\" t1 stop; echo \"ctl=$?\""},
        {"SIGTERM", "kill -TERM $pid; echo ctl=0"},
        {"SIGINT", "kill -INT $pid; echo ctl=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(plat::serviceStatusRecordPath("Velmora Service").c_str());
        auto result = inNamespace("\"$SVC\" --namespace t1 & pid=$!; waitfor \"$REC\" \"state=4 pid=$pid \" || exit 9; " +
                                  std::string(c.stop) + "; wait $pid; echo \"exit=$?\"");
        EXPECT_NE(result.output.find("ctl=0"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
        auto lines = recordLines();
        ASSERT_EQ(lines.size(), 4u) << readFile(plat::serviceStatusRecordPath("Velmora Service"));
        EXPECT_TRUE(hasWords(lines[0], {"state=2", "accepted=0x0", "checkpoint=0"})) << lines[0];
        EXPECT_TRUE(hasWords(lines[1], {"state=4", "accepted=0x1C1", "exit=0", "checkpoint=0"})) << lines[1];
        EXPECT_TRUE(hasWords(lines[2], {"state=3", "accepted=0x0", "checkpoint=4", "hint=120000"})) << lines[2];
        EXPECT_TRUE(hasWords(lines[3], {"state=1", "pid=0", "exit=0", "checkpoint=3"})) << lines[3];
    }
    std::string log = serviceLog();
    EXPECT_NE(log.find("Service stop/shutdown called"), std::string::npos);
    EXPECT_NE(log.find("Deleted scheduler"), std::string::npos);
}

TEST(ServiceLifeCycleTest, PowerEventsSwitchTheSleepStateAndAnswer120) {
    auto result = inNamespace(
        "\"$SVC\" --namespace t1 & pid=$!; waitfor LOG 'OstraMain.*Ready' || exit 9; "
        "\"$CTL\" t1 power 4; waitfor LOG 'is sleep state:yes' || { kill $pid; exit 9; }; "
        "\"$CTL\" t1 power 7; waitfor LOG 'is sleep state:no' || { kill $pid; exit 9; }; "
        "\"$CTL\" t1 power 10; \"$CTL\" t1 logoff 77; \"$CTL\" t1 interrogate; "
        "\"$CTL\" t1 stop; wait $pid; echo \"exit=$?\"");
    EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
    // power 4, 7 and the ignored 10 each answer 120; logoff, interrogate and stop answer 0.
    EXPECT_NE(result.output.find("rc=120\nrc=120\nrc=120\nrc=0\nrc=0\nrc=0\n"), std::string::npos) << result.output;
    std::string log = serviceLog();
    EXPECT_LT(log.find("is sleep state:yes"), log.find("is sleep state:no")) << log;
}

TEST(ServiceLifeCycleTest, ControlSocketRefusesOtherUsersAndBadControls) {
    auto result = inNamespace(
        "\"$SVC\" --namespace t1 & pid=$!; waitfor LOG 'OstraMain.*Ready' || exit 9; "
        "setpriv --reuid=65534 --regid=65534 --clear-groups \"$CTL\" t1 stop; echo \"nobody=$?\"; "
        "\"$CTL\" t2 stop 2>/dev/null; echo \"other=$?\"; "
        "\"$CTL\" t1 power x; echo \"bad=$?\"; "
        "tail -1 \"$REC\"; \"$CTL\" t1 stop; wait $pid; echo \"exit=$?\"");
    EXPECT_NE(result.output.find("error=access denied\nnobody=2"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("other=2"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("bad=1"), std::string::npos) << result.output;
    // Still running after the refused stop.
    EXPECT_NE(result.output.find("state=4 "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
}

// A start that fails after RUNNING was reported ends STOPPED with a service-specific code,
// not RUNNING with no process behind it.
TEST(ServiceLifeCycleTest, FailedStartReportsStoppedWithServiceSpecificCode) {
    // The UI channel's folder open to everybody: the transport refuses it, so start fails.
    const std::string ipcFolder = plat::statePath("run/ipc/0/t1");
    ASSERT_EQ(jvtest::runCommand("mkdir -p '" + ipcFolder + "' && chmod 1733 '" + plat::statePath("run/ipc") +
                                 "' && chmod 0777 '" + ipcFolder + "'")
                  .exitCode,
              0);
    auto result = inNamespace("timeout 60 \"$SVC\" --namespace t1; echo \"exit=$?\"");
    EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
    auto lines = recordLines();
    ASSERT_EQ(lines.size(), 3u) << readFile(plat::serviceStatusRecordPath("Velmora Service"));
    EXPECT_TRUE(hasWords(lines[1], {"state=4"})) << lines[1];
    EXPECT_TRUE(hasWords(lines[2], {"state=1", "pid=0", "exit=1066", "specific=8"})) << lines[2];
    EXPECT_NE(serviceLog().find("LaunchOstraAgent failed"), std::string::npos);
}

// svcctl's restart form, as the GUI runs it: stop the running service, start it again from
// the command the host recorded.
TEST(ServiceLifeCycleTest, ScStopThenStartRestartsTheService) {
    auto result = inNamespace(
        "\"$SVC\" --namespace t1 & pid=$!; waitfor LOG 'OstraMain.*Ready' || exit 9; "
        "\"$CTL\" sc stop 'Velmora Service' sc start 'Velmora Service'; echo \"restart=$?\"; wait $pid; "
        "echo \"first=$?\"; tail -1 \"$REC\"; "
        "\"$CTL\" sc stop 'Velmora Service'; echo \"stop=$?\"; tail -1 \"$REC\"");
    EXPECT_NE(result.output.find("restart=0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("first=0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("stop=0\nstate=1 pid=0"), std::string::npos) << result.output;
    auto lines = recordLines();
    ASSERT_EQ(lines.size(), 8u) << readFile(plat::serviceStatusRecordPath("Velmora Service"));
    EXPECT_TRUE(hasWords(lines[5], {"state=4", "accepted=0x1C1"})) << lines[5];
    EXPECT_EQ(lines[5].find(" pid=0 "), std::string::npos);
}

// retire() returns only after a caller inside withAgent has left; afterwards nobody enters.
TEST(ServiceLifeCycleTest, RetiringTheAgentWaitsForCallersInside) {
    RunningAgentGuard guard;
    auto* agent = reinterpret_cast<OstraAgent*>(&guard);  // never dereferenced
    guard.publish(agent);
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> gateOpen = gate.get_future().share();
    std::atomic<bool> left{false};
    std::thread user([&] {
        guard.withAgent([&](OstraAgent& seen) {
            EXPECT_EQ(&seen, agent);
            entered.set_value();
            gateOpen.wait();
            left = true;  // still inside the guard
        });
    });
    entered.get_future().wait();
    std::atomic<bool> leftWhenRetired{false};
    std::thread retirer([&] {
        guard.retire();
        leftWhenRetired = left.load();
    });
    gate.set_value();
    retirer.join();
    user.join();
    EXPECT_TRUE(leftWhenRetired);
    EXPECT_FALSE(guard.isPublished());
    bool called = false;
    EXPECT_FALSE(guard.withAgent([&](OstraAgent&) { called = true; }));
    EXPECT_FALSE(called);
}

}  // namespace
