// Application conditions on the wire: a copy of python3 named by an app-id permit passes
// while python3 itself is blocked, whether it started before or after the add; a child of
// the copy that runs another program is blocked; the copy goes back to its own cgroup when
// no filter names it; a kept program's first socket, made before any filter, passes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/wfp/WfpAppCgroups.h"
#include "platform/wfp/tests/WfpNetTestSupport.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using namespace wfptest;
using plat::FWP_ACTION_BLOCK;
using plat::FWP_ACTION_PERMIT;

constexpr const char* kSystemPython = "/usr/bin/python3.11";

std::string cgroupOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cgroup");
    std::string line, result;
    while (std::getline(in, line))
        if (line.compare(0, 3, "0::") == 0) result = line.substr(3);
    return result;
}

class WfpApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enterOwnNetworkNamespace());
        ASSERT_EQ(0, ::access(kSystemPython, X_OK));
        // Upper-case letters: the id is lower case, the file is found anyway.
        copy_ = std::string(std::getenv("JV_STATE_ROOT")) + "/PyCopy";
        ASSERT_TRUE(sh(std::string("cp ") + kSystemPython + " " + copy_));
    }
    std::string copy_;
};

TEST_F(WfpApp, PermittedCopyPassesWhilePythonIsBlocked) {
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5454;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    const std::string originalCgroup = cgroupOf(::getpid());

    Sender before(copy_);  // running before the filter exists
    Sender system(kSystemPython);
    ASSERT_EQ("sent", system.send("198.51.100.1", port, "warmup"));
    ASSERT_EQ("warmup", receiver.line());

    Session session({0x100});
    ASSERT_EQ(0u, session.openResult);
    ASSERT_EQ(0u, session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}));
    ASSERT_EQ(0u, session.add({0, 7, FWP_ACTION_PERMIT, {app(appIdOf(copy_), plat::FWP_MATCH_EQUAL)}}));
    EXPECT_NE(std::string::npos, cgroupOf(before.pid()).find("/jvwfp-")) << cgroupOf(before.pid());

    Sender after(copy_);  // started while the filter exists: placed before it runs
    EXPECT_EQ("EPERM", system.send("198.51.100.1", port, "system"));
    EXPECT_EQ("sent", before.send("198.51.100.1", port, "before"));
    EXPECT_EQ("sent", after.send("198.51.100.1", port, "after"));
    EXPECT_NE(std::string::npos, cgroupOf(after.pid()).find("/jvwfp-")) << cgroupOf(after.pid());
    EXPECT_EQ("before", receiver.line());
    EXPECT_EQ("after", receiver.line());

    // A child of the copy running another program leaves the app's cgroup. The child waits
    // until it is out (its own cgroup file says so), then tries to send.
    const std::string child =
        "import socket,errno,time\n"
        "for i in range(2000):\n"
        "  if '/jvwfp-' not in open('/proc/self/cgroup').read(): break\n"
        "  time.sleep(0.005)\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        "try:\n"
        "  s.sendto(b'child',('198.51.100.1'," + std::to_string(port) + "))\n"
        "  print('sent')\n"
        "except OSError as e:\n"
        "  print(errno.errorcode[e.errno])\n";
    const std::string parent = "import subprocess,sys\n"
                               "subprocess.run(['" + std::string(kSystemPython) + "','-c',sys.argv[1]])\n";
    const auto result = jvtest::runCommand(copy_ + " -c \"" + parent + "\" \"" + child + "\"");
    EXPECT_EQ("EPERM\n", result.output);

    // No filter names the copy any more: its processes go back.
    session.close();
    EXPECT_EQ(cgroupOf(system.pid()), cgroupOf(before.pid()));
    EXPECT_EQ(cgroupOf(system.pid()), cgroupOf(after.pid()));
    EXPECT_EQ(originalCgroup, cgroupOf(after.pid()));
    EXPECT_EQ("sent", system.send("198.51.100.1", port, "open"));
    EXPECT_EQ("open", receiver.line());
    system.send("198.51.100.1", port, "quit");
}

// An application limited to this process's own: the copy this process starts passes; the same
// program started by anyone else (here a shell's child: the trailing command keeps the shell
// forking) is not let through.
TEST_F(WfpApp, LimitedAppPassesOnlyForThisProcesssChildren) {
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5455;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    const std::string send = std::string("import socket,errno\n") +
                             "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                             "try:\n"
                             "  s.sendto(b'foreign',('198.51.100.1'," + std::to_string(port) + "))\n"
                             "  print('sent')\n"
                             "except OSError as e:\n"
                             "  print(errno.errorcode[e.errno])\n";
    const auto appId = appIdOf(copy_);
    plat::wfp::limitAppToOwnProcesses(appId);
    Session session({0x100});
    ASSERT_EQ(0u, session.openResult);
    ASSERT_EQ(0u, session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}));
    ASSERT_EQ(0u, session.add({0, 7, FWP_ACTION_PERMIT, {app(appId, plat::FWP_MATCH_EQUAL)}}));

    Sender own(copy_);
    EXPECT_EQ("sent", own.send("198.51.100.1", port, "own"));
    EXPECT_EQ("own", receiver.line());
    const auto foreign = jvtest::runCommand(copy_ + " -c \"" + send + "\"; true");
    EXPECT_EQ("EPERM\n", foreign.output);
    own.send("198.51.100.1", port, "quit");
}

// A python3 that makes its UDP socket as it starts and keeps it: each line "address port
// count payload" sends that many datagrams on it and answers "sent refused".
class OneSocketSender {
public:
    explicit OneSocketSender(const std::string& python)
        : child_({python, "-u", "-c",
                  "import socket,sys\n"
                  "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                  "print('ready')\n"
                  "for line in sys.stdin:\n"
                  "  a,p,n,d=line.split()\n"
                  "  sent=refused=0\n"
                  "  for i in range(int(n)):\n"
                  "    try:\n"
                  "      s.sendto(d.encode(),(a,int(p)))\n"
                  "      sent+=1\n"
                  "    except OSError:\n"
                  "      refused+=1\n"
                  "  print(sent,refused)\n"}),
          ready_(child_.line() == "ready") {}
    bool ready() const { return ready_; }
    pid_t pid() const { return child_.pid(); }
    std::string send(int port, int count, const std::string& payload) {
        return child_.ask("198.51.100.1 " + std::to_string(port) + " " + std::to_string(count) + " " + payload);
    }

private:
    jvtest::PipedChild child_;
    bool ready_ = false;
};

// Kept apps are placed at their exec, before any filter names them: the UDP socket a kept
// program makes as it starts passes a later block's permit. A socket made before its program
// was kept stays where it was made, blocked; python3 itself is blocked.
TEST_F(WfpApp, AKeptProgramsFirstSocketPassesALaterBlock) {
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5456;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    struct QuitAtEnd {  // the receiver ends with the test, passed or not
        int port;
        ~QuitAtEnd() { Sender(kSystemPython).send("198.51.100.1", port, "quit"); }
    } quitAtEnd{port};
    const std::string original = cgroupOf(::getpid());
    const std::string earlier = std::string(std::getenv("JV_STATE_ROOT")) + "/PyEarlier";
    ASSERT_TRUE(sh("cp " + std::string(kSystemPython) + " " + earlier));
    constexpr int kCount = 100;

    struct Row {
        const char* name;
        std::string payload;
        int arrived = 0;
        std::unique_ptr<OneSocketSender> sender;
    };
    Row early{"a program kept while it ran: its socket is older", "early"};
    early.sender = std::make_unique<OneSocketSender>(earlier);
    ASSERT_TRUE(early.sender->ready());
    ASSERT_EQ(0, plat::wfp::keepAppCgroups({appIdOf(copy_), appIdOf(earlier)}));
    Row kept{"a kept program started after", "kept"};
    kept.sender = std::make_unique<OneSocketSender>(copy_);
    Row other{"python3, not kept", "other"};
    other.sender = std::make_unique<OneSocketSender>(kSystemPython);
    ASSERT_TRUE(kept.sender->ready());
    ASSERT_TRUE(other.sender->ready());
    EXPECT_NE(std::string::npos, cgroupOf(kept.sender->pid()).find("/jvwfp-")) << cgroupOf(kept.sender->pid());
    EXPECT_NE(std::string::npos, cgroupOf(early.sender->pid()).find("/jvwfp-")) << cgroupOf(early.sender->pid());

    {
        Session session({0x100});
        ASSERT_EQ(0u, session.openResult);
        ASSERT_EQ(0u, session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}));
        ASSERT_EQ(0u, session.add({0, 7, FWP_ACTION_PERMIT, {app(appIdOf(copy_), plat::FWP_MATCH_EQUAL)}}));
        ASSERT_EQ(0u, session.add({0, 7, FWP_ACTION_PERMIT, {app(appIdOf(earlier), plat::FWP_MATCH_EQUAL)}}));
        EXPECT_EQ(std::to_string(kCount) + " 0", kept.sender->send(port, kCount, kept.payload)) << kept.name;
        EXPECT_EQ("0 " + std::to_string(kCount), early.sender->send(port, kCount, early.payload)) << early.name;
        EXPECT_EQ("0 " + std::to_string(kCount), other.sender->send(port, kCount, other.payload)) << other.name;
    }
    // The block is gone: each sender's "end" on the same socket closes its count. A refused
    // datagram never left, so nothing of the rows can come later.
    for (Row* row : {&kept, &early, &other}) EXPECT_EQ("1 0", row->sender->send(port, 1, "end-" + row->payload));
    int ends = 0;
    while (ends < 3 || kept.arrived < kCount) {
        const std::string line = receiver.line(60);
        ASSERT_TRUE(line != "<eof>" && line != "<silent>") << line << ", kept arrived: " << kept.arrived;
        for (Row* row : {&kept, &early, &other}) {
            if (line == row->payload) ++row->arrived;
            if (line == "end-" + row->payload) ++ends;
        }
    }
    EXPECT_EQ(kCount, kept.arrived) << kept.name;
    EXPECT_EQ(0, early.arrived) << early.name;
    EXPECT_EQ(0, other.arrived) << other.name;

    // Kept no longer, named by no filter: both go back where they came from.
    EXPECT_EQ(0, plat::wfp::keepAppCgroups({}));
    EXPECT_EQ(original, cgroupOf(kept.sender->pid()));
    EXPECT_EQ(original, cgroupOf(early.sender->pid()));
}

// The first cgroup2 mount point, where the test makes cgroups of its own.
std::string cgroup2Mount() {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.find(" - cgroup2 ") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        return field;
    }
    return {};
}

// A block that exempts one application (app id NOT_EQUAL) holds for every other process
// whatever the depth of its cgroup, including the root, and lets the exempted app through.
TEST_F(WfpApp, ExemptionHoldsForProcessesAtEveryCgroupDepth) {
    const std::string mount = cgroup2Mount();
    ASSERT_FALSE(mount.empty());
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5455;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    Session session({0x100});
    ASSERT_EQ(0u, session.openResult);
    ASSERT_EQ(0u, session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback(), app(appIdOf(copy_), plat::FWP_MATCH_NOT_EQUAL)}}));
    const std::string base = mount + "/jvwfp-depth-" + std::to_string(::getpid());
    struct Row {
        const char* name;
        std::string cgroup;  // empty: where the test runs
        bool exempted;
    };
    const std::vector<Row> rows = {
        {"python3 where the test runs", "", false},
        {"python3 one level down", base, false},
        {"python3 three levels down", base + "/a/b", false},
        {"the exempted copy", "", true},
    };
    int sequence = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sender sender(row.exempted ? copy_ : kSystemPython);
        if (!row.cgroup.empty()) {
            ASSERT_TRUE(sh("mkdir -p " + row.cgroup));
            ASSERT_TRUE(sh("echo " + std::to_string(sender.pid()) + " > " + row.cgroup + "/cgroup.procs"));
        }
        const std::string payload = "d" + std::to_string(++sequence);
        EXPECT_EQ(row.exempted ? "sent" : "EPERM", sender.send("198.51.100.1", port, payload));
        if (row.exempted) EXPECT_EQ(payload, receiver.line());
    }
    session.close();
    Sender open(kSystemPython);
    EXPECT_EQ("sent", open.send("198.51.100.1", port, "quit"));
    EXPECT_EQ("quit", receiver.line());
    sh("rmdir " + base + "/a/b " + base + "/a " + base);
}

// A process that filters by application and then ends: normally, or in a crash (no exit
// handlers run). It prints the app's cgroup, where the running copy named by
// JV_TEST_APP_PATH now is.
TEST(WfpAppCgroupChild, DISABLED_FilterThenEnd) {
    Session session({0x100});
    ASSERT_EQ(0u, session.openResult);
    ASSERT_EQ(0u, session.add({0, 7, FWP_ACTION_PERMIT, {app(appIdOf(std::getenv("JV_TEST_APP_PATH")),
                                                               plat::FWP_MATCH_EQUAL)}}));
    std::cout << "@@ cgroup=" << cgroupOf(static_cast<pid_t>(std::atoi(std::getenv("JV_TEST_APP_PID")))) << std::endl;
    if (std::getenv("JV_TEST_CRASH")) std::_Exit(0);
    std::exit(0);  // the session is never closed
}

// The next process that opens the engine and ends at once, as a service start after a crash.
TEST(WfpAppCgroupChild, DISABLED_OpenOnly) {
    Session session({});
    ASSERT_EQ(0u, session.openResult);
}

// No app cgroup folder outlives the process that made it, and one that a crash left goes at
// the next start; the app's process goes back to where it was.
TEST(WfpAppCgroupTest, FoldersGoAtExitAndAfterACrash) {
    const std::string copy = std::string(std::getenv("JV_STATE_ROOT")) + "/SleepCopy";
    ASSERT_TRUE(sh("cp /bin/sleep " + copy));
    const pid_t sleeper = ::fork();
    ASSERT_GE(sleeper, 0);
    if (sleeper == 0) {
        ::execl(copy.c_str(), copy.c_str(), "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string original = cgroupOf(sleeper);
    const std::string mount = cgroup2Mount();
    ASSERT_FALSE(mount.empty());
    const std::string environment = "JV_TEST_APP_PATH='" + copy + "' JV_TEST_APP_PID=" + std::to_string(sleeper) + " ";
    auto filterThenEnd = [&](const std::string& extra) {
        const auto run = jvtest::runCommand(
            jvtest::childTestCommand("WfpAppCgroupChild.DISABLED_FilterThenEnd", environment + extra + "unshare -n") +
            " 2>&1");
        const auto at = run.output.find("@@ cgroup=");
        return at == std::string::npos ? "none: " + run.output
                                       : run.output.substr(at + 10, run.output.find('\n', at) - at - 10);
    };
    const auto exists = [&](const std::string& cgroup) { return ::access((mount + cgroup).c_str(), F_OK) == 0; };
    const auto layerOf = [](const std::string& cgroup) { return cgroup.substr(0, cgroup.rfind('/')); };

    // Ends normally: the folders go with it.
    std::string placed = filterThenEnd("");
    ASSERT_NE(std::string::npos, placed.find("/jvwfp-")) << placed;
    EXPECT_FALSE(exists(placed)) << placed;
    EXPECT_FALSE(exists(layerOf(placed))) << placed;
    EXPECT_EQ(original, cgroupOf(sleeper));

    // Crashes: the folders stay, and the next start removes them.
    placed = filterThenEnd("JV_TEST_CRASH=1 ");
    ASSERT_NE(std::string::npos, placed.find("/jvwfp-")) << placed;
    EXPECT_TRUE(exists(placed)) << placed;
    EXPECT_EQ(placed, cgroupOf(sleeper));
    EXPECT_TRUE(jvtest::childTestPasses("WfpAppCgroupChild.DISABLED_OpenOnly", "unshare -n"));
    EXPECT_FALSE(exists(placed)) << placed;
    EXPECT_FALSE(exists(layerOf(placed))) << placed;
    EXPECT_EQ(original, cgroupOf(sleeper));

    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

}  // namespace
