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

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "ostraservice/core/inert/InertAgentServices.h"
#include "ostraservice/service/OstraMain.h"
#include "ostraservice/service/RunningAgentGuard.h"
#include "ostraservice/service/tests/ServiceProcess.h"
#include "platform/testsupport/SelfProgram.h"

namespace {

using namespace servicetest;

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

// On a desktop the same events come from logind: a private bus with python-dbusmock's logind
// stands in for the system bus. A faked sleep and wake switch the sleep state as power 4 and
// 18 do; the service holds a delay inhibitor for sleep, gives it back once it has prepared and
// takes it again on waking; a user's new session is a logon and its removal a logoff; a
// greeter's session and one without a number are not.
TEST(ServiceLifeCycleTest, LogindSleepWakeAndSessionsReachTheAgent) {
    auto result = inNamespace(
        "B=\"unix:path=$JV_STATE_ROOT/system_bus\"; export DBUS_SYSTEM_BUS_ADDRESS=\"$B\"; "
        "dbus-daemon --session --nofork --address=\"$B\" 2>/dev/null & bus=$!; "
        "trap 'kill $mock $bus ${pid:-} 2>/dev/null' EXIT; "
        "for i in $(seq 200); do busctl --address=\"$B\" status >/dev/null 2>&1 && break; sleep 0.05; done; "
        // Debian's python3, where python3-dbusmock is installed.
        "/usr/bin/python3 -m dbusmock --system --template logind >\"$JV_STATE_ROOT/mock.log\" 2>&1 & mock=$!; "
        "L() { busctl --address=\"$B\" \"$@\"; }; "
        "M='org.freedesktop.login1 /org/freedesktop/login1'; "
        "inhibitors() { L call $M org.freedesktop.login1.Manager ListInhibitors 2>/dev/null; }; "
        "for i in $(seq 200); do inhibitors >/dev/null && break; sleep 0.05; done; "
        "waitinhibit() { for i in $(seq 200); do inhibitors | grep -q \"$1\" && return 0; sleep 0.05; done; "
        "echo \"no $1\"; return 1; }; "
        "emit() { L call $M org.freedesktop.DBus.Mock EmitSignal sssav org.freedesktop.login1.Manager \"$@\" >/dev/null; }; "
        "session() { L call $M org.freedesktop.DBus.Mock AddSession ssusb $1 seat0 1000 someone true >/dev/null; }; "
        "session 5; session c3; session 7; "
        "L call org.freedesktop.login1 /org/freedesktop/login1/session/7 org.freedesktop.DBus.Mock UpdateProperties "
        "'sa{sv}' org.freedesktop.login1.Session 1 Class s greeter; "
        // Debug level: the session lines are debug lines.
        "\"$REG\" --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\BRX\\Logging' LogLevel dword 5 >/dev/null || exit 9; "
        "\"$SVC\" --namespace t1 & pid=$!; waitfor LOG 'OstraMain.*Ready' || exit 9; "
        "waitinhibit 'Velmora Service' || exit 9; inhibitors | grep -o '\"sleep\" \"Velmora Service\" [^0-9]*\"delay\"'; "
        "emit PrepareForSleep b 1 b true; waitfor LOG 'is sleep state:yes' || exit 9; "
        "waitinhibit 'a(ssssuu) 0' && echo released; "
        "emit PrepareForSleep b 1 b false; waitfor LOG 'is sleep state:no' || exit 9; "
        "waitinhibit 'Velmora Service' && echo retaken; "
        "emit SessionNew so 2 s c3 o /org/freedesktop/login1/session/c3; "
        "emit SessionNew so 2 s 7 o /org/freedesktop/login1/session/7; "
        "emit SessionNew so 2 s 5 o /org/freedesktop/login1/session/5; "
        "waitfor LOG 'Logon, sessionId:5' || exit 9; "
        "emit SessionRemoved so 2 s 5 o /org/freedesktop/login1/session/5; "
        "waitfor LOG 'Logoff, sessionId:5' || exit 9; "
        "\"$CTL\" t1 stop; wait $pid; echo \"exit=$?\"");
    EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"sleep\" \"Velmora Service\""), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("released\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("retaken\n"), std::string::npos) << result.output;
    const std::string log = serviceLog();
    EXPECT_LT(log.find("is sleep state:yes"), log.find("is sleep state:no")) << log;
    EXPECT_LT(log.find("Logon, sessionId:5"), log.find("Logoff, sessionId:5")) << log;
    // The two other sessions came first and reached nothing.
    EXPECT_EQ(1u, [&] {
        std::size_t n = 0;
        for (std::size_t at = log.find("Logon, sessionId:"); at != std::string::npos; at = log.find("Logon, sessionId:", at + 1)) ++n;
        return n;
    }()) << log;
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

// A GUI that stops reading (its process stopped, its callback channel still there) holds a
// status send of the service: the stop ends that send instead of waiting for its time-out
// (5 s).
TEST(ServiceLifeCycleTest, StopDoesNotWaitForAClientThatNoLongerReads) {
    const std::string client = JV_IPC_CLIENT_PROGRAM;
    const std::string folder = client.substr(0, client.rfind('/'));
    auto result = inNamespace(
        "\"$REG\" --view 32 set 'HKLM\\SOFTWARE\\Corvalt\\NS\\t1\\Velmora' AllowedClientPaths multi_sz '" + folder +
        "' || exit 9; CL='" + client + "'; OUT=\"$JV_STATE_ROOT/gui.out\"; "
        "\"$SVC\" --namespace t1 & pid=$!; waitfor LOG 'OstraMain.*Ready' || exit 9; "
        // The GUI stand-in takes its status after init, then stops itself for good.
        "\"$CL\" --namespace t1 send '{\"init\":{\"appUserAgent\":\"t/1\",\"currentLanguage\":\"en\"}}' "
        "wait current_service_status 60 run 'kill -STOP $PPID' > \"$OUT\" & gui=$!; "
        "for i in $(seq 600); do grep -q '^State:.*stopped' /proc/$gui/status 2>/dev/null && break; sleep 0.1; done; "
        "grep -q '^State:.*stopped' /proc/$gui/status || { echo 'gui not stopped'; cat \"$OUT\"; exit 9; }; "
        // Another client's change makes the service send a status to every client.
        "\"$CL\" --namespace t1 send '{\"set_bypass_apps\":{\"bypass_apps\":[]}}' >/dev/null; "
        "waitfor LOG 'set bypass apps, num apps' || exit 9; "
        "start=$(date +%s%N); \"$CTL\" t1 stop; wait $pid; echo \"exit=$?\"; "
        "echo \"stopms=$(( ($(date +%s%N) - start) / 1000000 ))\"; kill -KILL $gui; wait $gui 2>/dev/null; true");
    ASSERT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
    const std::string log = serviceLog();
    // The send to the stopped GUI was under way and was ended (ERROR_OPERATION_ABORTED).
    EXPECT_NE(log.find("IPCSender::handleSendMessage: channel: "), std::string::npos) << log;
    EXPECT_NE(log.find(", err 995"), std::string::npos) << log;
    // ...and never waited out (ERROR_TIMEOUT): on a loaded machine the stop's time says
    // nothing, what ended the send does. The time is kept as a property to read.
    EXPECT_EQ(log.find(", err 1460"), std::string::npos) << log;
    const auto at = result.output.find("stopms=");
    ASSERT_NE(at, std::string::npos) << result.output;
    RecordProperty("stop_ms", static_cast<int>(std::stol(result.output.substr(at + 7))));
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

TEST(ServiceLifeCycleTest, ANamespaceThatWouldLeaveItsFoldersIsRefused) {
    auto result = inNamespace("timeout 60 \"$SVC\" --namespace '../../x' 2>&1; echo \"exit=$?\"");
    EXPECT_NE(result.output.find("Invalid namespace '../../x': a name may not hold"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("exit=255"), std::string::npos) << result.output;
    EXPECT_EQ(jvtest::runCommand("find '" + plat::statePath("") + "' -name x").output, "");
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

// Audit mode read from the product key an administrator set with jvreg (the service's own
// view of its namespaced key): the flag is written and STOPPED reported without an agent.
TEST(ServiceLifeCycleTest, AuditModeWritesTheFlagAndStopsWithoutAnAgent) {
    const std::string key = "'HKLM\\SOFTWARE\\Corvalt\\NS\\t1\\Velmora'";
    auto result = inNamespace(
        "\"$REG\" --view 32 set " + key + " AuditModeDetectionEnabled sz 1 && "
        "\"$REG\" --view 32 set 'HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State' ImageState sz "
        "IMAGE_STATE_UNDEPLOYABLE || exit 9; "
        "timeout 60 \"$SVC\" --namespace t1; echo \"exit=$?\"; "
        "\"$REG\" --view 32 get " + key + " OEMInstallationDetected");
    EXPECT_NE(result.output.find("exit=0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("sz:\"true\""), std::string::npos) << result.output;
    auto lines = recordLines();
    ASSERT_EQ(lines.size(), 1u) << readFile(plat::serviceStatusRecordPath("Velmora Service"));
    EXPECT_TRUE(hasWords(lines[0], {"state=1", "checkpoint=0"})) << lines[0];
    const std::string log = serviceLog();
    EXPECT_NE(log.find("Running in audit mode!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to open reg:"), std::string::npos) << log;
    EXPECT_EQ(log.find("Starting agent"), std::string::npos);
}

// The inert UDP protocol, its set-up held until the test opens a FIFO for writing: the
// agent's start does not end, so the agent is never published while the test stops it.
class GatedProtocolFactory : public InertAgentServicesFactory {
public:
    std::shared_ptr<IHLXVpnProtocolBase> createProtocol(int type, SettingsManager& settings, OstraAgent& agent,
                                                        IHLXServiceStateControl& control,
                                                        HLXDeviceInfoProvider* deviceInfo) override {
        auto inner = InertAgentServicesFactory::createProtocol(type, settings, agent, control, deviceInfo);
        if (type != kProtocolOpenVpnUdp) return inner;
        return std::make_shared<Gated>(inner);
    }

private:
    class Gated : public IHLXVpnProtocolBase {
    public:
        explicit Gated(std::shared_ptr<IHLXVpnProtocolBase> inner) : inner_(std::move(inner)) {}
        int type() const override { return inner_->type(); }
        int priority() const override { return inner_->priority(); }
        bool changesSystemDns() const override { return inner_->changesSystemDns(); }
        int64_t connectedCheckDelayMs() const override { return inner_->connectedCheckDelayMs(); }
        bool isDialing() const override { return inner_->isDialing(); }
        int maxVpnAutoRetries() const override { return inner_->maxVpnAutoRetries(); }
        void handleConnectedStatePeriodicOperations() override { inner_->handleConnectedStatePeriodicOperations(); }
        bool connectVpn(const HLXSiteConfigPriv& site, const std::string& info) override {
            return inner_->connectVpn(site, info);
        }
        bool disconnectVpn() override { return inner_->disconnectVpn(); }
        void ensureFullyDisconnected() override { inner_->ensureFullyDisconnected(); }
        void releaseAllResources() override { inner_->releaseAllResources(); }
        void getInterfaceIdentifier(std::string& identifier) override { inner_->getInterfaceIdentifier(identifier); }
        void handleIpAddressChanged() override { inner_->handleIpAddressChanged(); }
        bool handleRouteLost() override { return inner_->handleRouteLost(); }
        void handleSleepStateChange(bool sleeping) override { inner_->handleSleepStateChange(sleeping); }
        bool initialize() override {
            // Opening a FIFO for reading blocks until a writer opens it.
            const int fd = ::open(plat::statePath("gate").c_str(), O_RDONLY);
            if (fd >= 0) ::close(fd);
            return true;
        }
        bool isReadyToConnect() override { return inner_->isReadyToConnect(); }
        bool isTapDriverStartFailed() override { return inner_->isTapDriverStartFailed(); }
        void restartVpn() override { inner_->restartVpn(); }

    private:
        std::shared_ptr<IHLXVpnProtocolBase> inner_;
    };
};

TEST(ServiceLifeCycleChild, DISABLED_GatedService) {
    setServiceAgentFactory(std::make_shared<GatedProtocolFactory>());
    char program[] = "jvvpnservice";
    char option[] = "--namespace";
    char name[] = "t1";
    char* argv[] = {program, option, name, nullptr};
    std::exit(ostraServiceEntry(3, argv));
}

// A stop while the agent is still starting waits 10 s for it, then reports STOPPED with
// checkpoint 5 (the fallback). The gate is opened read-write to let the start go: that never
// blocks, whether or not the process is still there to read it.
TEST(ServiceLifeCycleTest, StopBeforePublicationFallsBackAfterTenSeconds) {
    ASSERT_EQ(::mkfifo(plat::statePath("gate").c_str(), 0600), 0);
    auto result = inNamespace(
        jvtest::childTestCommand("ServiceLifeCycleChild.DISABLED_GatedService", "JV_TEST_INHERIT_ROOT=1") +
        " >/dev/null 2>&1 & pid=$!; waitfor \"$REC\" \"state=4 pid=$pid \" || exit 9; "
        "started=$(date +%s%N); \"$CTL\" t1 stop; echo \"ctl=$?\"; "
        "waitfor \"$REC\" 'checkpoint=5' || exit 9; echo \"waited_ms=$(( ($(date +%s%N) - started) / 1000000 ))\"; "
        "echo go 1<>\"$JV_STATE_ROOT/gate\"; wait $pid; echo \"exit=$?\"");
    EXPECT_NE(result.output.find("ctl=0"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("exit="), std::string::npos) << result.output;
    const auto at = result.output.find("waited_ms=");
    ASSERT_NE(at, std::string::npos) << result.output;
    // The wait is the service's 10 s budget, not the test's timing.
    EXPECT_GE(std::stol(result.output.substr(at + 10)), 10000) << result.output;
    auto lines = recordLines();
    ASSERT_GE(lines.size(), 4u) << readFile(plat::serviceStatusRecordPath("Velmora Service"));
    EXPECT_TRUE(hasWords(lines[1], {"state=4", "accepted=0x1C1"})) << lines[1];
    EXPECT_TRUE(hasWords(lines[2], {"state=3", "checkpoint=4", "hint=120000"})) << lines[2];
    EXPECT_TRUE(hasWords(lines[3], {"state=1", "checkpoint=5"})) << lines[3];
    EXPECT_NE(serviceLog().find("Agent is not started!"), std::string::npos);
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
