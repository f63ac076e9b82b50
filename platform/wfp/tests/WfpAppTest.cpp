// Application conditions on the wire: a copy of python3 named by an app-id permit passes
// while python3 itself is blocked, whether it started before or after the add; a child of
// the copy that runs another program is blocked; the copy goes back to its own cgroup when
// no filter names it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Text.h"
#include "platform/testsupport/RunCommand.h"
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

}  // namespace
