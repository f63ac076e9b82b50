// Enforcement through nftables: each oracle row replayed with real sockets between this
// test's namespace and an "internet" namespace over a veth pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/testsupport/FileText.h"
#include "platform/testsupport/RunCommand.h"
#include "platform/testsupport/SelfProgram.h"
#include "platform/wfp/WfpClassify.h"
#include "platform/wfp/WfpCrashGuard.h"
#include "platform/wfp/tests/WfpNetTestSupport.h"
#include "platform/wfp/tests/WfpTestSupport.h"

namespace {

using namespace wfptest;
using plat::FWP_ACTION_BLOCK;
using plat::FWP_ACTION_PERMIT;

struct Row {
    const char* name;
    std::vector<std::uint16_t> sublayers;
    std::vector<FilterSpec> filters;
    std::string address;
    int port;
    int sourcePort;
    plat::FWP_ACTION_TYPE expected;
};

class WfpEnforcement : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(enterOwnNetworkNamespace()); }
};

TEST_F(WfpEnforcement, EveryRowHoldsOnTheWire) {
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5353;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    Sender sender;
    const std::vector<Row> rows = {
        {"nothing permits", {0x100}, {}, "198.51.100.1", port, 0, FWP_ACTION_PERMIT},
        {"block all but loopback", {0x100}, {{0, 0, FWP_ACTION_BLOCK, {notLoopback()}}}, "198.51.100.1", port, 0,
         FWP_ACTION_BLOCK},
        {"EQUALs OR: port listed", {0x100},
         {{0, 1, FWP_ACTION_BLOCK, {eq(Cond::RemotePort, 53), eq(Cond::RemotePort, port)}}}, "198.51.100.1", port, 0,
         FWP_ACTION_BLOCK},
        {"EQUALs OR: port not listed", {0x100},
         {{0, 1, FWP_ACTION_BLOCK, {eq(Cond::RemotePort, 53), eq(Cond::RemotePort, 80)}}}, "198.51.100.1", port, 0,
         FWP_ACTION_PERMIT},
        {"fields AND: protocol differs", {0x100},
         {{0, 1, FWP_ACTION_BLOCK, {eq(Cond::RemotePort, port), eq(Cond::Protocol, 6)}}}, "198.51.100.1", port, 0,
         FWP_ACTION_PERMIT},
        {"heavier permit over a block", {0x100},
         {{0, 0, FWP_ACTION_BLOCK, {}}, {0, 3, FWP_ACTION_PERMIT, {eq(Cond::LocalPort, 40001)}}}, "198.51.100.1",
         port, 40001, FWP_ACTION_PERMIT},
        {"heavier permit, other source port", {0x100},
         {{0, 0, FWP_ACTION_BLOCK, {}}, {0, 3, FWP_ACTION_PERMIT, {eq(Cond::LocalPort, 40001)}}}, "198.51.100.1",
         port, 40002, FWP_ACTION_BLOCK},
        {"another sublayer's block over a permit", {0x100, 0x10},
         {{0, 15, FWP_ACTION_PERMIT, {eq(Cond::RemotePort, port)}}, {1, 0, FWP_ACTION_BLOCK, {}}}, "198.51.100.1",
         port, 0, FWP_ACTION_BLOCK},
        {"address prefix permit", {0x100},
         {{0, 0, FWP_ACTION_BLOCK, {}}, {0, 4, FWP_ACTION_PERMIT, {net(v4(203, 0, 113, 0), 0xFFFFFF00)}}},
         "203.0.113.1", port, 0, FWP_ACTION_PERMIT},
        {"the sender's own account permitted", {0x100},
         {{0, 0, FWP_ACTION_BLOCK, {}}, {0, 3, FWP_ACTION_PERMIT, {eq(Cond::User, ::geteuid())}}}, "198.51.100.1", port,
         0, FWP_ACTION_PERMIT},
        {"another account permitted", {0x100},
         {{0, 0, FWP_ACTION_BLOCK, {}}, {0, 3, FWP_ACTION_PERMIT, {eq(Cond::User, ::geteuid() + 4242)}}},
         "198.51.100.1", port, 0, FWP_ACTION_BLOCK},
        {"address prefix, other network", {0x100},
         {{0, 0, FWP_ACTION_BLOCK, {}}, {0, 4, FWP_ACTION_PERMIT, {net(v4(203, 0, 113, 0), 0xFFFFFF00)}}},
         "198.51.100.1", port, 0, FWP_ACTION_BLOCK},
    };
    int sequence = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session session(row.sublayers);
        ASSERT_EQ(0u, session.openResult);
        for (const FilterSpec& f : row.filters) ASSERT_EQ(0u, session.add(f));
        const std::string payload = "probe" + std::to_string(++sequence);
        const std::string result = sender.send(row.address, row.port, payload, row.sourcePort);
        EXPECT_EQ(row.expected == FWP_ACTION_PERMIT ? "sent" : "EPERM", result);
        session.close();
        // The marker goes after the probe on the same path: what arrives before it is all.
        const std::string marker = "marker" + std::to_string(sequence);
        ASSERT_EQ("sent", sender.send(row.address, row.port, marker));
        std::vector<std::string> arrived;
        for (std::string line = receiver.line(); line != marker && line != "<eof>"; line = receiver.line())
            arrived.push_back(line);
        EXPECT_EQ(row.expected == FWP_ACTION_PERMIT ? std::vector<std::string>{payload} : std::vector<std::string>{},
                  arrived);
    }
    sender.send("198.51.100.1", port, "quit");
}

// A transaction's changes reach the kernel together at the commit: the block made before
// it holds until then, and an abort puts back what the begin found.
TEST_F(WfpEnforcement, TransactionRendersAtTheCommitAndAbortPutsBack) {
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5356;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    Sender sender;
    const auto rules = [] { return jvtest::runCommand("nft list ruleset | grep -c -E '(accept|drop)$'").output; };
    Session session({0x100});
    ASSERT_EQ(0u, session.openResult);
    EXPECT_EQ(plat::FWP_E_NO_TXN_IN_PROGRESS, plat::FwpmTransactionCommit0(session.handle));
    EXPECT_EQ(plat::FWP_E_NO_TXN_IN_PROGRESS, plat::FwpmTransactionAbort0(session.handle));
    ASSERT_EQ(0u, session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}));
    const std::string before = rules();

    ASSERT_EQ(0u, plat::FwpmTransactionBegin0(session.handle, 0));
    EXPECT_EQ(plat::FWP_E_TXN_IN_PROGRESS, plat::FwpmTransactionBegin0(session.handle, 0));
    ASSERT_EQ(0u, session.add({0, 3, FWP_ACTION_PERMIT, {eq(Cond::LocalPort, 40006)}}));
    ASSERT_EQ(0u, plat::FwpmFilterDeleteByKey0(session.handle, &session.keys[0]));
    // Nothing of it in the kernel yet: the block holds, the permit is not there.
    EXPECT_EQ(before, rules());
    EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "in-the-transaction", 40006));
    ASSERT_EQ(0u, plat::FwpmTransactionAbort0(session.handle));
    EXPECT_EQ(before, rules());
    EXPECT_EQ(1u, plat::wfp::filterCount());
    EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "after-the-abort", 40006));

    ASSERT_EQ(0u, plat::FwpmTransactionBegin0(session.handle, 0));
    ASSERT_EQ(0u, session.add({0, 3, FWP_ACTION_PERMIT, {eq(Cond::LocalPort, 40006)}}));
    EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "before-the-commit", 40006));
    ASSERT_EQ(0u, plat::FwpmTransactionCommit0(session.handle));
    EXPECT_EQ("sent", sender.send("198.51.100.1", port, "after-the-commit", 40006));
    EXPECT_EQ("after-the-commit", receiver.line());
    EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "other-port"));
    EXPECT_EQ(2u, plat::wfp::filterCount());

    // A session closed inside its transaction leaves nothing.
    ASSERT_EQ(0u, plat::FwpmTransactionBegin0(session.handle, 0));
    session.close();
    EXPECT_EQ("", jvtest::runCommand("nft list tables").output);
    EXPECT_EQ(0u, plat::wfp::filterCount());
    EXPECT_EQ("sent", sender.send("198.51.100.1", port, "quit"));
}

TEST_F(WfpEnforcement, KilledSessionProcessLeavesNoTable) {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t child = ::fork();
    if (child == 0) {
        Session session({0x100});
        const bool ok = session.openResult == 0 && session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}) == 0;
        // A program it started outlives it and must not keep the table.
        const pid_t program = ::fork();
        if (program == 0) {
            ::execlp("sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
        const char answer = ok ? 'y' : 'n';
        (void)::write(ready[1], &answer, 1);
        (void)::write(ready[1], &program, sizeof program);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    pid_t program = -1;
    ASSERT_EQ(1, ::read(ready[0], &answer, 1));
    ASSERT_EQ(static_cast<ssize_t>(sizeof program), ::read(ready[0], &program, sizeof program));
    ::close(ready[0]);
    ASSERT_EQ('y', answer);
    const std::string table = "jvwfp_" + std::to_string(child) + "_";
    EXPECT_NE(std::string::npos, jvtest::runCommand("nft list tables").output.find(table));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The kernel drops an owner table when its socket goes; that happens as the process dies.
    EXPECT_EQ("", jvtest::runCommand("nft list tables").output);
    EXPECT_EQ(0, ::kill(program, 0));  // still running
    ::kill(program, SIGKILL);
}

// A guarded session's block stays when its process is killed (the guard) until a later
// guarded session takes its place; closing that one removes the guard, and a guard left by a
// dead process can be dropped.
TEST_F(WfpEnforcement, GuardedBlockOutlivesItsProcessUntilReplaced) {
    Internet internet;
    ASSERT_TRUE(internet.ok());
    const int port = 5355;
    Receiver receiver(internet, port);
    ASSERT_TRUE(receiver.ready());
    Sender sender;
    // A child guards a block of everything but loopback, then is killed.
    const auto killedGuard = [] { return leaveGuardedBlockOfKilledProcess({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}); };
    const auto arrives = [&](const std::string& payload, int sourcePort) {
        if (sender.send("198.51.100.1", port, payload, sourcePort) != "sent") return false;
        return receiver.line() == payload;
    };

    ASSERT_TRUE(killedGuard());
    EXPECT_EQ("table inet jvwfp_guard\n", jvtest::runCommand("nft list tables").output);
    EXPECT_TRUE(plat::wfp::crashGuardPresent());
    EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "after-the-kill"));

    {
        // A later guarded session replaces it: its own permit holds, the guard is one table.
        Session session({0x100});
        ASSERT_EQ(0u, session.openResult);
        ASSERT_EQ(0u, session.add({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}));
        ASSERT_EQ(0u, session.add({0, 3, FWP_ACTION_PERMIT, {eq(Cond::LocalPort, 40005)}}));
        EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "before-the-takeover", 40005));
        ASSERT_EQ(0u, plat::wfp::guardSessionAgainstCrash(session.handle));
        EXPECT_TRUE(arrives("taken-over", 40005));
        EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "other-port"));
        const std::string tables = jvtest::runCommand("nft list tables").output;
        // The session's own table and the guard.
        EXPECT_EQ(2, std::count(tables.begin(), tables.end(), '\n')) << tables;
        EXPECT_NE(std::string::npos, jvtest::runCommand("nft list table inet jvwfp_guard").output.find("40005"));
    }
    // Closed in order: nothing stays.
    EXPECT_EQ("", jvtest::runCommand("nft list tables").output);
    EXPECT_FALSE(plat::wfp::crashGuardPresent());
    EXPECT_TRUE(arrives("after-the-close", 0));

    ASSERT_TRUE(killedGuard());
    EXPECT_EQ("EPERM", sender.send("198.51.100.1", port, "second-kill"));
    plat::wfp::dropCrashGuard();
    EXPECT_EQ("", jvtest::runCommand("nft list tables").output);
    EXPECT_TRUE(arrives("after-the-drop", 0));
    sender.send("198.51.100.1", port, "quit");
}

// Whether a guard is in place is asked of the kernel itself: a process that only checks (the
// service at its start) never loads the nftables library, and tables of another family or
// name are not the guard. Dropping the guard loads the library and still finds it. A process
// of its own, as this one has loaded the library in earlier cases.
TEST_F(WfpEnforcement, GuardCheckLoadsNoLibraryAndTheDropStillFindsTheGuard) {
    EXPECT_TRUE(jvtest::childTestPasses("WfpLibraryLoadChild.DISABLED_CheckThenDrop"));
}

TEST(WfpLibraryLoadChild, DISABLED_CheckThenDrop) {
    ASSERT_TRUE(enterOwnNetworkNamespace());
    const auto libraryMapped = [] {
        return jvtest::readFile("/proc/self/maps").find("/libnftables.so") != std::string::npos;
    };
    ASSERT_FALSE(libraryMapped());
    EXPECT_FALSE(plat::wfp::crashGuardPresent());
    ASSERT_EQ(0, jvtest::runCommand("nft add table ip jvwfp_guard && nft add table inet jvwfp_guard2").exitCode);
    EXPECT_FALSE(plat::wfp::crashGuardPresent());
    ASSERT_TRUE(leaveGuardedBlockOfKilledProcess({0, 0, FWP_ACTION_BLOCK, {notLoopback()}}));
    EXPECT_TRUE(plat::wfp::crashGuardPresent());
    EXPECT_FALSE(libraryMapped());

    plat::wfp::dropCrashGuard();
    EXPECT_TRUE(libraryMapped());
    EXPECT_FALSE(plat::wfp::crashGuardPresent());
    EXPECT_EQ("table ip jvwfp_guard\ntable inet jvwfp_guard2\n", jvtest::runCommand("nft list tables").output);
}

}  // namespace
