// The management-interface server: a scripted peer over real loopback TCP drives the
// dialogue tables (hold release, response completion, FATAL rules, remote counting, state,
// password, sleep, stop before connect), python3 clients are refused, and the Debian openvpn
// reaches WAIT through the server and stops on request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "ManagementTestSupport.h"
#include "OpenVpnTestSupport.h"
#include "ostraservice/vpn/HLXProcess.h"
#include "ostraservice/vpn/MIServerImpl.h"
#include "platform/testsupport/RunCommand.h"

namespace {

using namespace std::chrono_literals;
using vpntest::ObservedEvent;

class MIServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<MIServerImpl>(nullptr, &scheduler.scheduler(), &observer, false, settings);
        ASSERT_TRUE(server->init());
        ASSERT_GT(server->port(), 0);
    }

    // Connects the scripted peer as the launched OpenVPN (this process) and waits until it is
    // admitted.
    void connectPeer(vpntest::ScriptedPeer& which, std::size_t admissions = 1) {
        server->setProcessId(::getpid());
        ASSERT_TRUE(which.connectTo(server->port()));
        ASSERT_TRUE(log.waitForLine("client accepted connection", admissions));
    }

    // Sends a line and expects the next command the server writes.
    void expectAnswer(const std::string& line, const std::string& command) {
        ASSERT_TRUE(peer.send(line + "\r\n"));
        bool ok = false;
        EXPECT_EQ(peer.readLine(&ok), command) << "after " << line;
        EXPECT_TRUE(ok);
    }

    vpntest::LogCapture log;  // outlives everything that logs
    vpntest::FixedManagementSettings settings;
    vpntest::RecordingObserver observer;
    vpntest::SchedulerThread scheduler;
    std::unique_ptr<MIServerImpl> server;
    vpntest::ScriptedPeer peer;
};

TEST_F(MIServerTest, HoldReleaseWritesCommandsOneAtATimeWithPauses) {
    connectPeer(peer);
    ASSERT_TRUE(peer.send(">INFO:OpenVPN Management Interface Version 5\r\n>HOLD:Waiting for hold release:0\r\n"));
    EXPECT_EQ(peer.readLine(), "state 1 on");
    EXPECT_TRUE(peer.nothingWithin(100));  // one command at a time
    const auto answered = std::chrono::steady_clock::now();
    expectAnswer("SUCCESS: real-time state notification set to ON", "bytecount 10");
    EXPECT_GE(peer.lastLineTime() - answered, 40ms);
    const auto answered2 = std::chrono::steady_clock::now();
    expectAnswer("SUCCESS: bytecount interval changed", "hold release");
    EXPECT_GE(peer.lastLineTime() - answered2, 40ms);
}

// The stock OpenVPN answers "state 1 on" with a history line, END and SUCCESS: each line
// completes one command in turn and the hold is still released.
TEST_F(MIServerTest, StockThreeLineAnswerStillReleasesTheHold) {
    connectPeer(peer);
    ASSERT_TRUE(peer.send(">HOLD:Waiting for hold release:0\n"));
    EXPECT_EQ(peer.readLine(), "state 1 on");
    ASSERT_TRUE(peer.send("1700000000,CONNECTING,,,,,,\r\nEND\r\nSUCCESS: real-time state notification set to ON\r\n"));
    EXPECT_EQ(peer.readLine(), "bytecount 10");
    EXPECT_EQ(peer.readLine(), "hold release");
}

TEST_F(MIServerTest, LinesAreSplitAcrossReadsAndEmptyLinesSkipped) {
    connectPeer(peer);
    ASSERT_TRUE(peer.send("abc"));
    ASSERT_TRUE(log.waitForLine("Read bytes:3"));
    ASSERT_TRUE(peer.send("\r\n"));
    ASSERT_TRUE(peer.send("\r\n\r\n"));
    ASSERT_TRUE(peer.send("x\n"));
    ASSERT_TRUE(log.waitForLine("MIServerImpl::processMessage: x"));
    std::vector<std::string> processed;
    for (const auto& entry : log.lines()) {
        if (entry.text.rfind("MIServerImpl::processMessage: ", 0) == 0) processed.push_back(entry.text.substr(30));
    }
    EXPECT_EQ(processed, (std::vector<std::string>{"abc", "x"}));
}

TEST_F(MIServerTest, ResponseLinesCompleteTheCurrentCommand) {
    connectPeer(peer);
    server->notifyAboutIpAddressChange();
    server->notifyToChangeRoutes(7);
    server->notifyAboutIpAddressChange();
    EXPECT_EQ(peer.readLine(), "network-change");
    // Notifications complete nothing.
    ASSERT_TRUE(peer.send(">NEED-OK:Need 'x' confirmation MSG:y\r\n>LOG:1700000000,I,text\r\n"));
    EXPECT_TRUE(peer.nothingWithin(200));
    expectAnswer("network_change ret: '3'", "change-routes 7");
    expectAnswer("change_routes ret: 0,10,20", "network-change");
    ASSERT_TRUE(peer.send("some history line\r\nSUCCESS: nothing current\r\n"));
    EXPECT_TRUE(peer.nothingWithin(200));
    server->notifyAboutIpAddressChange();
    EXPECT_EQ(peer.readLine(), "network-change");
    server->notifyToChangeRoutes(1);
    server->notifyToChangeRoutes(2);
    expectAnswer("ERROR: unknown command", "change-routes 1");
    // Values that are not numbers post nothing but still complete the command.
    expectAnswer("change_routes ret: a,b,c", "change-routes 2");
    ASSERT_TRUE(peer.send("END\r\n"));
    ASSERT_TRUE(observer.waitForEvents(2));
    EXPECT_TRUE(peer.nothingWithin(100));
    const auto events = observer.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "networkChange");
    EXPECT_EQ(events[1].kind, "changeRoutes");
    EXPECT_EQ(std::vector<int64_t>({events[1].a, events[1].b, events[1].c}), std::vector<int64_t>({0, 10, 20}));
}

TEST_F(MIServerTest, FatalRulesInOrder) {
    struct Case {
        const char* text;
        int error;  // 0: none
    };
    const Case cases[] = {
        {"There are no TAP-Windows adapters on this system.  You should be able to create one", 106},
        {"Cannot allocate TUN/TAP dev dynamically", 106},
        {"TAP-Windows adapter 'x' not found", 106},
        {"TAP-Windows adapter 'x' is busy", 0},
        {"There are no TAP-Windows nor Wintun adapters on this system", 106},
        {"Failed to open wintun adapter", 124},
        {"CreateFile failed on TAP device: \\\\.\\Global\\x (errno=2)", 124},
        {"CreateFile failed on TAP device: x (errno=5)", 0},
        {"NETSH: C:\\netsh failed --dev-node", 106},
        {"Error: private key password verification failed", 106},
        {"TUN/TAP I/O operation aborted, exiting", 111},
        {"TUN/TAP I/O operation aborted, restarting", 111},
        {"NETSH: command failed", 113},
        {"something else entirely", 0},
    };
    connectPeer(peer);
    std::vector<int64_t> expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(peer.send(std::string(">FATAL:") + c.text + "\r\n"));
        if (c.error) expected.push_back(c.error);
    }
    ASSERT_TRUE(peer.send(">STATE:1700000000,EXITING,done,,\r\n"));  // marks the end
    ASSERT_TRUE(observer.waitFor([](const auto& events) { return !events.empty() && events.back().kind == "state"; }));
    std::vector<int64_t> errors;
    for (const auto& event : observer.events()) {
        if (event.kind == "error") errors.push_back(event.a);
    }
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(log.count(JV::LogLevel::Error, "TAP driver may be disabled"), 1u);
    EXPECT_EQ(log.count(JV::LogLevel::Info, "TUN/TAP I/O operation aborted, exiting"), 1u);
}

TEST_F(MIServerTest, StateAndByteCountNotifications) {
    connectPeer(peer);
    const char* lines[] = {
        ">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,198.51.100.1,1194,,\r\n",
        ">STATE:1700000001,RECONNECTING,ERROR,,\r\n",  // error 123, no state
        ">STATE:abc,CONNECTED,SUCCESS,10.8.0.2,198.51.100.1\r\n",  // time not a number: dropped
        ">STATE:1700000002,WAIT\r\n",  // too few fields: empty record
        ">BYTECOUNT:100,200\r\n",
        ">BYTECOUNT:1,2,3\r\n",
        ">BYTECOUNT:x,1\r\n",
        ">STATE:1700000003,EXITING,SIGTERM,,\r\n",
    };
    for (const char* line : lines) ASSERT_TRUE(peer.send(line));
    ASSERT_TRUE(observer.waitForEvents(5));
    const auto events = observer.events();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, "state");
    EXPECT_EQ(events[0].state.state, "CONNECTED");
    EXPECT_EQ(events[0].state.time, 1700000000LL * 10000000);
    EXPECT_EQ(events[0].state.localIp, "10.8.0.2");
    EXPECT_EQ(events[0].state.remoteIp, "198.51.100.1");
    EXPECT_EQ(events[0].state.pid, ::getpid());
    EXPECT_EQ(events[1].kind, "error");
    EXPECT_EQ(events[1].a, 123);
    EXPECT_EQ(events[2].kind, "state");
    EXPECT_EQ(events[2].state.state, "");
    EXPECT_EQ(events[2].state.time, 0);
    EXPECT_EQ(events[3].kind, "bytecount");
    EXPECT_EQ(events[3].a, 100);
    EXPECT_EQ(events[3].b, 200);
    EXPECT_EQ(events[4].state.state, "EXITING");
}

TEST_F(MIServerTest, RemotePromptsAreCountedPerProtocol) {
    struct Step {
        const char* prompt;
        const char* answer;
    };
    const Step steps[] = {
        {">REMOTE:vpn.example,1194,udp", "remote ACCEPT"},
        {">REMOTE:vpn.example,1195,udp", "remote ACCEPT"},
        {">REMOTE:vpn.example,1196,udp", "remote SKIP"},   // third UDP prompt
        {">REMOTE:vpn.example,443,tcp-client", "remote ACCEPT"},  // TCP counted apart
        {">REMOTE:vpn.example,443,tcp", "remote ACCEPT"},
        {">REMOTE:vpn.example,443,tcp", "remote SKIP"},
        {">REMOTE:vpn.example,abc,udp", "remote ACCEPT"},  // port not a number: not counted
        {">REMOTE:vpn.example,1194", "remote ACCEPT"},     // too few fields
        {">REMOTE:vpn.example,1194,udp", "remote SKIP"},
        {">REMOTE:,1194,udp", "remote SKIP"},              // not counted, but over the limit
    };
    connectPeer(peer);
    for (const auto& step : steps) {
        expectAnswer(step.prompt, step.answer);
        ASSERT_TRUE(peer.send("SUCCESS: remote command succeeded\r\n"));
    }
    // CONNECTED over UDP clears the counters.
    ASSERT_TRUE(peer.send(">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,198.51.100.1\r\n"));
    ASSERT_TRUE(observer.waitForEvents(1));
    expectAnswer(">REMOTE:vpn.example,1194,udp", "remote ACCEPT");
    ASSERT_TRUE(peer.send("SUCCESS: remote command succeeded\r\n"));
    expectAnswer(">REMOTE:vpn.example,443,tcp", "remote ACCEPT");  // both counters were cleared
    ASSERT_TRUE(peer.send("SUCCESS: remote command succeeded\r\n"));
    // CONNECTED over TCP keeps the counters, and the network commands are not sent.
    ASSERT_TRUE(peer.send(">STATE:1700000000,CONNECTED,SUCCESS,10.8.0.2,198.51.100.1\r\n"));
    ASSERT_TRUE(observer.waitForEvents(2));
    server->notifyAboutIpAddressChange();
    server->notifyToChangeRoutes(3);
    EXPECT_EQ(log.count("ignored while connected via TCP"), 2u);
    expectAnswer(">REMOTE:vpn.example,443,tcp", "remote ACCEPT");
    ASSERT_TRUE(peer.send("SUCCESS: remote command succeeded\r\n"));
    expectAnswer(">REMOTE:vpn.example,443,tcp", "remote SKIP");
}

TEST_F(MIServerTest, LimitOfZeroSkipsEveryCountedPrompt) {
    settings.maxUdp = 0;
    server = std::make_unique<MIServerImpl>(nullptr, &scheduler.scheduler(), &observer, true, settings);
    ASSERT_TRUE(server->init());
    connectPeer(peer);
    expectAnswer(">REMOTE:vpn.example,1194,udp", "remote SKIP");
}

TEST_F(MIServerTest, PasswordPromptGetsTheHashedMachineGuid) {
    connectPeer(peer);
    expectAnswer(">PASSWORD:Need 'Private Key' password", "password \"Private Key\" " + settings.hash);
    ASSERT_TRUE(peer.send("SUCCESS: 'Private Key' password entered, but not yet verified\r\n"));
    expectAnswer(">PASSWORD:Verification Failed: 'Private Key'", "password \"Private Key\" " + settings.hash);
    EXPECT_EQ(log.count(settings.hash), 0u);  // never logged
}

TEST_F(MIServerTest, StopAskedBeforeOpenVpnConnectsIsIssuedAtInfo) {
    server->stopVPN();
    EXPECT_EQ(log.count("client not connected yet"), 1u);
    connectPeer(peer);
    expectAnswer(">INFO:OpenVPN Management Interface Version 5", "signal SIGTERM");
    ASSERT_TRUE(peer.send("SUCCESS: signal SIGTERM thrown\r\n>INFO:again\r\n"));
    EXPECT_TRUE(peer.nothingWithin(200));  // issued once
    EXPECT_EQ(log.count("VPN must be stopped at info state"), 1u);
}

TEST_F(MIServerTest, HoldIsKeptWhileAsleepAndReleasedOnWaking) {
    server->setIsSleepState(true);
    connectPeer(peer);
    ASSERT_TRUE(peer.send(">HOLD:Waiting for hold release:0\r\n"));
    ASSERT_TRUE(log.waitForLine("System in sleep state, postpone hold release"));
    server->setIsSleepState(true);  // unchanged: nothing happens
    EXPECT_TRUE(peer.nothingWithin(100));
    server->setIsSleepState(false);
    EXPECT_EQ(peer.readLine(), "state 1 on");
    expectAnswer("SUCCESS: real-time state notification set to ON", "bytecount 10");
}

TEST_F(MIServerTest, RestartIsSignalledAndAnIgnoredOneCompletesAtHold) {
    connectPeer(peer);
    server->restartVPN();
    EXPECT_EQ(peer.readLine(), "signal SIGUSR1");
    // OpenVPN in hold ignores the signal: the hold line completes it, then releases the hold.
    ASSERT_TRUE(peer.send(">HOLD:Waiting for hold release:0\r\n"));
    EXPECT_EQ(peer.readLine(), "state 1 on");
    EXPECT_EQ(log.count("SIGUSR1 got ignored by OpenVPN"), 1u);
}

TEST_F(MIServerTest, NewConnectionReplacesTheClient) {
    connectPeer(peer);
    vpntest::ScriptedPeer second;
    connectPeer(second, 2);
    EXPECT_TRUE(peer.closedByServer());
    ASSERT_TRUE(second.send(">HOLD:Waiting for hold release:0\r\n"));
    EXPECT_EQ(second.readLine(), "state 1 on");
}

// Only the launched OpenVPN (its pid, elevated) is admitted: root python with another pid
// and the launched process without elevation are both refused.
TEST_F(MIServerTest, OtherProcessesAreRefused) {
    const std::string port = std::to_string(server->port());
    const std::string client =
        "import socket; s = socket.create_connection(('127.0.0.1', " + port +
        ")); s.settimeout(30); print('closed' if s.recv(10) == b'' else 'data')";
    server->setProcessId(::getpid());
    EXPECT_EQ(jvtest::runCommand("python3 -c \"" + client + "\"").output, "closed\n");

    // Unprivileged, and it is the very process given to setProcessId.
    HLXProcess unprivileged;
    std::mutex mutex;
    std::string output;
    unprivileged.setOutputCallback([&](const HLXProcessOutputCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(mutex);
        output += args.output;
    });
    unprivileged.setCommand("/usr/bin/setpriv", {"--reuid", "65534", "--regid", "65534", "--clear-groups",
                                                 "/usr/bin/python3", "-c", "input(); " + client});
    ASSERT_TRUE(unprivileged.start());
    server->setProcessId(unprivileged.processId());
    ASSERT_TRUE(unprivileged.writeToStdin("go\n"));
    ASSERT_TRUE(log.waitForLine("Socket is not allowed to connect!", 3));  // two warnings so far, then this
    // The whole line: the output may come in more than one piece.
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (output.find('\n') != std::string::npos) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(output, "closed\n");
    }
    EXPECT_EQ(log.count(JV::LogLevel::Warning, "Socket is not allowed to connect!"), 2u);
    EXPECT_EQ(log.count(JV::LogLevel::Error, "Socket is not allowed to connect!"), 1u);
    EXPECT_EQ(log.count("client accepted connection"), 0u);
}

// Anyone on the machine can connect to the port again and again: a burst of refusals is
// logged, the rest are counted into one line (here when the server goes).
TEST_F(MIServerTest, RepeatedRefusalsAreCountedNotLogged) {
    server->setProcessId(1);  // never this test's peer
    const std::string port = std::to_string(server->port());
    const auto run = jvtest::runCommand(
        "python3 -c \"import socket\nfor i in range(40):\n s = socket.create_connection(('127.0.0.1', " + port +
        ")); s.settimeout(30); assert s.recv(10) == b''; s.close()\nprint('refused')\"");
    ASSERT_EQ(run.output, "refused\n");
    server.reset();
    const std::size_t plain = log.count(JV::LogLevel::Warning, "Socket is not allowed to connect!");
    const std::size_t summaries = log.count("refusals not logged)");
    ASSERT_GE(summaries, 1u);
    std::size_t quiet = 0;
    for (const auto& line : log.lines()) {
        const auto at = line.text.find("Socket is not allowed to connect! (");
        if (at != std::string::npos) quiet += std::stoul(line.text.substr(at + 35));
    }
    // Every refusal is told, as a line of its own or in the count; only a burst has lines.
    EXPECT_EQ(plain - summaries + quiet, 40u);
    EXPECT_LE(plain - summaries, 6u);
    EXPECT_EQ(log.count(JV::LogLevel::Warning, "is not the launched OpenVPN 1"), plain - summaries);
}

// The Debian openvpn as management client: hold released, key pass phrase and remote
// accepted, WAIT reached, stopped by stopVPN.
TEST_F(MIServerTest, DebianOpenVpnReachesWaitAndStops) {
    const std::string folder = vpntest::makeTestFolder("pki");
    vpntest::TestPki pki;
    ASSERT_TRUE(vpntest::makeTestPki(folder, "server.example", settings.hash, pki));
    const std::string config = "client\ndev null\nremote 127.0.0.1 1 udp\nnobind\nverb 3\n"
                               "management 127.0.0.1 " + std::to_string(server->port()) +
                               "\nmanagement-client\nmanagement-hold\nmanagement-query-passwords\n"
                               "management-query-remote\nca " + pki.caFile + "\ncert " + pki.clientCertFile +
                               "\nkey " + pki.clientKeyFile + "\n";
    HLXProcess openvpn;
    std::mutex mutex;
    std::condition_variable exited;
    bool finished = false;
    int32_t exitCode = -2;
    std::string output;
    openvpn.setOutputCallback([&](const HLXProcessOutputCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(mutex);
        output += args.output;
    });
    openvpn.setCompletionCallback([&](const HLXProcessCompletionCallbackArgs& args) {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        exitCode = args.exitCode;
        exited.notify_all();
    });
    openvpn.setCommand("/usr/sbin/openvpn", {"--config", "stdin"});
    ASSERT_TRUE(openvpn.start());
    server->setProcessId(openvpn.processId());  // before the configuration is written
    ASSERT_TRUE(openvpn.writeToStdin(config));
    openvpn.closeStdin();

    ASSERT_TRUE(observer.waitFor([](const auto& events) {
        for (const auto& event : events) {
            if (event.kind == "state" && event.state.state == "WAIT") return true;
        }
        return false;
    })) << output;
    EXPECT_EQ(log.count("client accepted connection"), 1u);
    EXPECT_GE(log.count("SUCCESS: 'Private Key' password entered"), 1u);
    EXPECT_GE(log.count("SUCCESS: remote command succeeded"), 1u);
    EXPECT_EQ(log.count(settings.hash), 0u);
    // The three hold-release commands left one at a time, at least 40 ms apart.
    std::vector<std::chrono::steady_clock::time_point> sends;
    for (const auto& entry : log.lines()) {
        if (entry.text.find("HLXLocalSocket::writeData: send bytes:") == 0) sends.push_back(entry.time);
    }
    ASSERT_GE(sends.size(), 3u);
    EXPECT_GE(sends[1] - sends[0], 40ms);
    EXPECT_GE(sends[2] - sends[1], 40ms);
    for (const auto& event : observer.events()) {
        if (event.kind == "state") {
            EXPECT_EQ(event.state.pid, openvpn.processId());
        }
    }

    server->stopVPN();
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(exited.wait_for(lock, 60s, [&] { return finished; })) << output;
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(output.find("SIGTERM"), std::string::npos) << output;
}

}  // namespace
