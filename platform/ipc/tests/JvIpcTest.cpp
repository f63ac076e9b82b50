// The IPC stand-in against real sockets: round trips, sender identity, folder modes, and
// framing errors that must not reach the callback.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <dirent.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/StateRoot.h"
#include "platform/testsupport/Eventually.h"
#include "platform/testsupport/PipedChild.h"
#include "platform/ipc/JvIpc.h"
#include "platform/ipc/src/IpcChannelFolder.h"
#include "platform/ipc/src/IpcWire.h"

namespace {

using namespace plat;

struct Seen {
    std::atomic<int> calls{0};
    int kind = 0;
    std::string data;
    DWORD pid = 0;
    bool admin = false;
    std::u16string sender;
    bool hasSender = false;
};

int recordAndEcho(int kind, const void* data, uint32_t length, JvIpcMessageHandle message, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->kind = kind;
    seen->data.assign(static_cast<const char*>(data), length);
    seen->pid = JvIPC_MessageGetClientProcessId(message);
    seen->admin = JvIPC_MessageIsClientAdmin(message);
    const char16_t* sender = JvIPC_MessageGetSenderChannel(message);
    seen->hasSender = sender != nullptr;
    seen->sender = sender ? sender : u"";
    if (kind == 4) {
        const std::string reply = "reply:" + seen->data;
        JvIPC_MessageSetResponse(message, reply.data(), static_cast<uint32_t>(reply.size()));
    }
    ++seen->calls;
    return kind == 9 ? 1 : 0;
}

int ignore(int, const void*, uint32_t, JvIpcMessageHandle, void*) { return 0; }

// Sockets this process holds open (their inodes), both ends of its in-process connections
// included.
std::set<std::string> openSockets() {
    std::set<std::string> sockets;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return sockets;
    while (const dirent* entry = ::readdir(folder)) {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            sockets.insert(target);
    }
    ::closedir(folder);
    return sockets;
}

// How many of the open sockets were not open at `before`. An older socket that closes
// meanwhile (a connection of an earlier test, closed on its own thread) does not count.
std::size_t socketsOpenedSince(const std::set<std::string>& before) {
    std::size_t count = 0;
    for (const std::string& name : openSockets()) count += before.count(name) == 0 ? 1 : 0;
    return count;
}

class JvIpcTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (server) JvIPC_StopServer(server);
    }
    JvIpcServerHandle server = nullptr;
    Seen seen;
};

TEST_F(JvIpcTest, RoundTripCarriesKindDataResultReplyAndPeerCredentials) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc-channel", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho,
                                 &seen, 0));
    struct Case {
        int kind;
        std::string data;
        int expectedResult;
        std::string expectedReply;
    } cases[] = {{1, "{\"connect\":{}}", 0, ""}, {4, "{\"get_networks\":{}}", 0, "reply:{\"get_networks\":{}}"},
                 {9, "x", 1, ""}, {1, std::string(200000, 'a'), 0, ""}};
    JvIpcSendOptions options;
    for (const Case& c : cases) {
        JvIpcMessageHandle reply = nullptr;
        EXPECT_EQ(c.expectedResult, JvIPC_Send(u"default", u"svc-channel", JVIPC_TARGET_LOCAL, c.kind, c.data.data(),
                                               static_cast<uint32_t>(c.data.size()), &reply, &options));
        ASSERT_NE(nullptr, reply);
        uint32_t length = 0;
        const void* bytes = JvIPC_MessageGetData(reply, &length);
        EXPECT_EQ(c.expectedReply, std::string(static_cast<const char*>(bytes ? bytes : ""), length));
        JvIPC_DeleteMessage(reply);
        EXPECT_EQ(c.kind, seen.kind);
        EXPECT_EQ(c.data, seen.data);
        EXPECT_EQ(static_cast<DWORD>(::getpid()), seen.pid);
        EXPECT_EQ(::geteuid() == 0, seen.admin);
        EXPECT_FALSE(seen.hasSender);  // no callback channel runs in this process
    }
    EXPECT_EQ(4, seen.calls.load());
}

TEST_F(JvIpcTest, CallbackChannelIsNamedAndSendsReachIt) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc-channel", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho,
                                 &seen, 0));
    Seen callbackSeen;
    JvIpcServerHandle callback = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&callback, u"default", u"c1-callback", JVIPC_MODE_CALLBACK_CHANNEL, recordAndEcho,
                                 &callbackSeen, 0));
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc-channel", JVIPC_TARGET_LOCAL, 1, "a", 1, nullptr, nullptr));
    EXPECT_TRUE(seen.hasSender);
    EXPECT_EQ(u"c1-callback", seen.sender);
    // The service side answers on the name it was given.
    EXPECT_TRUE(JvIPC_IsServerRunning(u"default", u"c1-callback", JVIPC_TARGET_LOCAL));
    EXPECT_EQ(0, JvIPC_Send(u"default", u"c1-callback", JVIPC_TARGET_LOCAL, 2, "note", 4, nullptr, nullptr));
    EXPECT_EQ(2, callbackSeen.kind);
    EXPECT_EQ("note", callbackSeen.data);
    const uint64_t first = JvIPC_ServerInstance(u"default", u"c1-callback", JVIPC_TARGET_LOCAL);
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, JvIPC_ServerInstance(u"default", u"c1-callback", JVIPC_TARGET_LOCAL));
    // Closed and opened again between two probes: another instance.
    JvIPC_StopServer(callback);
    EXPECT_EQ(0u, JvIPC_ServerInstance(u"default", u"c1-callback", JVIPC_TARGET_LOCAL));
    ASSERT_EQ(0, JvIPC_RunServer(&callback, u"default", u"c1-callback", JVIPC_MODE_CALLBACK_CHANNEL, recordAndEcho,
                                 &callbackSeen, 0));
    const uint64_t second = JvIPC_ServerInstance(u"default", u"c1-callback", JVIPC_TARGET_LOCAL);
    EXPECT_NE(0u, second);
    EXPECT_NE(first, second);
    JvIPC_StopServer(callback);
    EXPECT_FALSE(JvIPC_IsServerRunning(u"default", u"c1-callback", JVIPC_TARGET_LOCAL));
    EXPECT_EQ(static_cast<int>(ERROR_FILE_NOT_FOUND),
              JvIPC_Send(u"default", u"c1-callback", JVIPC_TARGET_LOCAL, 2, "note", 4, nullptr, nullptr));
    // Without a callback channel, transfers name none.
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc-channel", JVIPC_TARGET_LOCAL, 1, "b", 1, nullptr, nullptr));
    EXPECT_FALSE(seen.hasSender);
}

TEST_F(JvIpcTest, FoldersAndSocketsHaveTheirModes) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"nsA", u"svc", JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
    JvIpcServerHandle callback = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&callback, u"nsA", u"cb", JVIPC_MODE_CALLBACK_CHANNEL, ignore, nullptr, 0));
    const std::string base = statePath("run/ipc");
    const std::string own = base + "/" + std::to_string(::geteuid()) + "/nsA";
    struct Row {
        std::string path;
        mode_t mode;
        bool socket;
    } rows[] = {{base, 01733, false}, {own, 0711, false}, {own + "/svc", 0666, true}, {own + "/cb", 0600, true}};
    for (const Row& row : rows) {
        struct stat st {};
        ASSERT_EQ(0, ::lstat(row.path.c_str(), &st)) << row.path;
        EXPECT_EQ(row.mode, st.st_mode & 07777) << row.path;
        EXPECT_EQ(row.socket, S_ISSOCK(st.st_mode)) << row.path;
    }
    // A second server on a live channel is refused; after stop the socket is gone.
    JvIpcServerHandle twin = nullptr;
    EXPECT_EQ(static_cast<int>(ERROR_ALREADY_EXISTS),
              JvIPC_RunServer(&twin, u"nsA", u"svc", JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
    JvIPC_StopServer(callback);
    struct stat st {};
    EXPECT_NE(0, ::lstat((own + "/cb").c_str(), &st));
}

TEST_F(JvIpcTest, BadNamesAndArgumentsAreRefused) {
    const char16_t* badNames[] = {u"", u"..", u".hidden", u"a/b", u"a b", u"x\u00e9"};
    for (const char16_t* name : badNames) {
        JvIpcServerHandle h = nullptr;
        EXPECT_EQ(static_cast<int>(ERROR_INVALID_PARAMETER),
                  JvIPC_RunServer(&h, u"default", name, JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
        EXPECT_EQ(static_cast<int>(ERROR_INVALID_PARAMETER),
                  JvIPC_Send(u"default", name, JVIPC_TARGET_LOCAL, 1, "a", 1, nullptr, nullptr));
        EXPECT_FALSE(JvIPC_IsServerRunning(u"default", name, JVIPC_TARGET_LOCAL));
    }
    const std::u16string tooLong(89, u'a');
    JvIpcServerHandle h = nullptr;
    EXPECT_EQ(static_cast<int>(ERROR_INVALID_PARAMETER),
              JvIPC_RunServer(&h, u"default", tooLong.c_str(), JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
    EXPECT_EQ(static_cast<int>(ERROR_INVALID_PARAMETER),
              JvIPC_RunServer(&h, u"default", u"ok", 7, ignore, nullptr, 0));
    EXPECT_EQ(static_cast<int>(ERROR_FILE_NOT_FOUND),
              JvIPC_Send(u"default", u"nobody-listens", JVIPC_TARGET_LOCAL, 1, "a", 1, nullptr, nullptr));
}

TEST_F(JvIpcTest, LinkedChannelFolderIsRefused) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"real", u"svc", JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
    const std::string own = statePath("run/ipc/" + std::to_string(::geteuid()));
    ASSERT_EQ(0, ::symlink((own + "/real").c_str(), (own + "/linked").c_str()));
    JvIpcServerHandle h = nullptr;
    EXPECT_EQ(static_cast<int>(ERROR_ACCESS_DENIED),
              JvIPC_RunServer(&h, u"linked", u"svc2", JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
    EXPECT_FALSE(JvIPC_IsServerRunning(u"linked", u"svc", JVIPC_TARGET_LOCAL));
    EXPECT_TRUE(JvIPC_IsServerRunning(u"real", u"svc", JVIPC_TARGET_LOCAL));
}

// Raw bytes on the socket: a frame with a wrong magic or an over-long length closes that
// connection only; the callback never sees it and the server goes on serving.
TEST_F(JvIpcTest, GarbageFramesCloseTheConnectionOnly) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    const std::string path = statePath("run/ipc/" + std::to_string(::geteuid()) + "/default/svc");
    const std::vector<std::vector<uint32_t>> frames = {
        {0xdeadbeef, 1, 0, 0, 1},             // wrong magic
        {0x5149564A, 1, 0, 1000, 1},          // sender name too long
        {0x5149564A, 1, 0, 0, 0x7fffffff},    // data too long
    };
    for (const auto& frame : frames) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "state root path too long for a raw address";
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(static_cast<ssize_t>(frame.size() * 4), ::send(fd, frame.data(), frame.size() * 4, MSG_NOSIGNAL));
        char byte = 0;
        EXPECT_EQ(0, ::recv(fd, &byte, 1, 0));  // closed by the server, no answer
        ::close(fd);
    }
    EXPECT_EQ(0, seen.calls.load());
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "ok", 2, nullptr, nullptr));
    EXPECT_EQ(1, seen.calls.load());
}

// A server that restarts leaves the sender's kept connection closed: the next send goes
// through on a fresh one.
TEST_F(JvIpcTest, KeptConnectionSurvivesServerRestart) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "1", 1, nullptr, nullptr));
    JvIPC_StopServer(server);
    server = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "2", 1, nullptr, nullptr));
    EXPECT_EQ("2", seen.data);
    EXPECT_EQ(2, seen.calls.load());
}

// A claimed callback channel that does not exist yet is not the sender's; once the sender
// runs it, the same connection's next transfer names it.
TEST_F(JvIpcTest, ClaimCheckedAgainUntilTheChannelRuns) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    UniqueFd folder;
    ASSERT_EQ(0u, ipc::openChannelFolder(::geteuid(), "default", false, folder));
    UniqueFd socket;
    ASSERT_EQ(0u, ipc::connectChannel(folder.get(), "svc", socket));
    const auto transfer = [&] {
        const std::string name = "late-channel";
        const ipc::RequestHeader header{ipc::kRequestMagic, 1, 0, static_cast<uint32_t>(name.size()), 1};
        ASSERT_TRUE(ipc::writePieces(socket.get(), &header, sizeof header, name.data(), name.size(), "z", 1));
        ipc::ResponseHeader response{};
        ASSERT_EQ(ipc::ReadStatus::Ok, ipc::readExact(socket.get(), &response, sizeof response, 5000));
    };
    transfer();
    EXPECT_FALSE(seen.hasSender);
    JvIpcServerHandle late = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&late, u"default", u"late-channel", JVIPC_MODE_CALLBACK_CHANNEL, ignore, nullptr, 0));
    transfer();
    EXPECT_TRUE(seen.hasSender);
    EXPECT_EQ(u"late-channel", seen.sender);
    JvIPC_StopServer(late);
}

// The sender waits as long as its options say, then gives up with ERROR_TIMEOUT; the server
// goes on serving.
TEST_F(JvIpcTest, SendWaitsAsLongAsTheOptionsSay) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    } gate;
    const auto slow = [](int kind, const void*, uint32_t, JvIpcMessageHandle, void* context) {
        auto* g = static_cast<Gate*>(context);
        if (kind != 1) return 0;
        std::unique_lock<std::mutex> lock(g->mutex);
        g->opened.wait(lock, [g] { return g->open; });
        return 0;
    };
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"slow", JVIPC_MODE_REQUEST_CHANNEL, slow, &gate, 0));
    JvIpcSendOptions options;
    options.timeoutMs = 150;
    EXPECT_EQ(static_cast<int>(ERROR_TIMEOUT),
              JvIPC_Send(u"default", u"slow", JVIPC_TARGET_LOCAL, 1, "x", 1, nullptr, &options));
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    EXPECT_EQ(0, JvIPC_Send(u"default", u"slow", JVIPC_TARGET_LOCAL, 2, "y", 1, nullptr, &options));
}


// ---- what one local user can do to a request channel

// Connects, sends one whole transfer on each of `count` connections and keeps those that were
// answered; prints how many were kept and how many the server closed, then holds them until
// its input closes.
const char* const kHoldingClient = R"(
import os, socket, struct, sys
folder, name, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
fd = os.open(folder, os.O_PATH)
held, refused = [], 0
for i in range(count):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(30)
    try:
        s.connect("/proc/self/fd/%d/%s" % (fd, name))
        s.sendall(struct.pack("=5I", 0x5149564A, 1, 0, 0, 1) + b"x")
        answer = s.recv(12)
    except OSError:
        answer = b""
    if len(answer) == 12:
        held.append(s)
    else:
        refused += 1
        s.close()
print("held=%d refused=%d" % (len(held), refused), flush=True)
sys.stdin.read()
)";

std::vector<std::string> asUser(int uid, const std::string& channel, int count) {
    const std::string id = std::to_string(uid);
    return {"/usr/bin/setpriv", "--reuid", id, "--regid", id, "--clear-groups", "/usr/bin/python3", "-c",
            kHoldingClient, statePath("run/ipc/0/default"), channel, std::to_string(count)};
}

// One user gets a bounded number of places; its connections beyond them are closed at once,
// and another user (and root) is still served while it holds them.
TEST_F(JvIpcTest, OneUserCannotTakeEveryConnection) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run clients as other users";
    ::chmod(stateRoot().c_str(), 0755);
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    jvtest::PipedChild nobody(asUser(65534, "svc", 40));
    std::string line;
    ASSERT_TRUE(nobody.readLine(line));
    EXPECT_EQ("held=16 refused=24\n", line);
    jvtest::PipedChild other(asUser(65533, "svc", 1));
    ASSERT_TRUE(other.readLine(line));
    EXPECT_EQ("held=1 refused=0\n", line);
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "root", 4, nullptr, nullptr));
    EXPECT_EQ("root", seen.data);
    // Places come back when connections close.
    nobody.stop();
    jvtest::PipedChild again(asUser(65534, "svc", 2));
    ASSERT_TRUE(again.readLine(line));
    EXPECT_EQ("held=2 refused=0\n", line);
}

// A connection that has not sent a whole transfer in time is closed, wherever it stopped; a
// kept connection that finished its transfers stays, and others are served meanwhile.
TEST_F(JvIpcTest, UnfinishedTransfersDoNotHoldTheirConnection) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    UniqueFd folder;
    ASSERT_EQ(0u, ipc::openChannelFolder(::geteuid(), "default", false, folder));
    const ipc::RequestHeader whole{ipc::kRequestMagic, 1, 0, 0, 4};
    const auto connect = [&] {
        UniqueFd socket;
        EXPECT_EQ(0u, ipc::connectChannel(folder.get(), "svc", socket));
        const timeval limit{60, 0};  // far beyond the server's: a failure ends, it does not hang
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return socket;
    };
    const auto answered = [](int fd) {
        ipc::ResponseHeader response{};
        return ::recv(fd, &response, sizeof response, MSG_WAITALL) == static_cast<ssize_t>(sizeof response);
    };
    const struct {
        const char* name;
        std::size_t bytes;  // of a transfer of 4 data bytes, after one whole transfer when `kept`
        bool kept;
    } rows[] = {{"nothing", 0, false},       {"part of the header", 7, false}, {"header, part of the data", 22, false},
                {"kept, then part", 3, true}, {"kept, idle", 0, true}};
    std::vector<UniqueFd> sockets;
    for (const auto& row : rows) {
        sockets.push_back(connect());
        const int fd = sockets.back().get();
        std::string bytes(reinterpret_cast<const char*>(&whole), sizeof whole);
        bytes += "data";
        if (row.kept) {
            ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            ASSERT_TRUE(answered(fd)) << row.name;
        }
        ASSERT_EQ(static_cast<ssize_t>(row.bytes), ::send(fd, bytes.data(), row.bytes, MSG_NOSIGNAL)) << row.name;
    }
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "meanwhile", 9, nullptr, nullptr));
    for (std::size_t i = 0; i + 1 < sockets.size(); ++i) {
        char byte = 0;
        EXPECT_EQ(0, ::recv(sockets[i].get(), &byte, 1, 0)) << rows[i].name << ": not closed by the server";
    }
    // The idle kept connection outlived them all and still carries a transfer.
    const int kept = sockets.back().get();
    const std::string bytes = std::string(reinterpret_cast<const char*>(&whole), sizeof whole) + "late";
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(kept, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    EXPECT_TRUE(answered(kept));
    EXPECT_EQ("late", seen.data);
}

// A kept connection that stays idle past the bound is closed by the server (here the bound
// is shortened); a sender whose kept connection was closed so goes on on a fresh one.
TEST_F(JvIpcTest, IdleKeptConnectionsAreClosed) {
    ipc::setIdleConnectionTimeoutForTesting(300);
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "first", 5, nullptr, nullptr));  // kept
    UniqueFd folder;
    ASSERT_EQ(0u, ipc::openChannelFolder(::geteuid(), "default", false, folder));
    UniqueFd socket;
    ASSERT_EQ(0u, ipc::connectChannel(folder.get(), "svc", socket));
    const timeval limit{60, 0};  // far beyond the bound: a failure ends, it does not hang
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const ipc::RequestHeader whole{ipc::kRequestMagic, 1, 0, 0, 4};
    const std::string bytes = std::string(reinterpret_cast<const char*>(&whole), sizeof whole) + "data";
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
    ipc::ResponseHeader response{};
    ASSERT_EQ(static_cast<ssize_t>(sizeof response), ::recv(socket.get(), &response, sizeof response, MSG_WAITALL));
    char byte = 0;
    EXPECT_EQ(0, ::recv(socket.get(), &byte, 1, 0)) << "the idle connection was not closed by the server";
    // The sender's kept connection went idle first, so it is closed too: the send still arrives.
    EXPECT_EQ(0, JvIPC_Send(u"default", u"svc", JVIPC_TARGET_LOCAL, 1, "again", 5, nullptr, nullptr));
    EXPECT_EQ("again", seen.data);
    ipc::setIdleConnectionTimeoutForTesting(0);
}

// What the server's callback saw, and whether the transfer's bytes were still on the
// sender's socket while it was handled (its send queue not empty).
struct Handled {
    std::atomic<int> senderFd{-1};
    std::mutex mutex;
    std::vector<std::string> data;
    std::vector<bool> stillQueued;
};

int recordQueuedAndEcho(int, const void* data, uint32_t length, JvIpcMessageHandle message, void* context) {
    auto* handled = static_cast<Handled*>(context);
    int queued = -1;
    const bool asked = ::ioctl(handled->senderFd.load(), SIOCOUTQ, &queued) == 0;
    const std::string bytes(static_cast<const char*>(data ? data : ""), length);
    {
        std::lock_guard<std::mutex> lock(handled->mutex);
        handled->data.push_back(bytes);
        handled->stillQueued.push_back(asked && queued > 0);
    }
    const std::string reply = "reply:" + bytes.substr(0, 8);
    JvIPC_MessageSetResponse(message, reply.data(), static_cast<uint32_t>(reply.size()));
    return static_cast<int>(length);
}

// A transfer that arrived whole is handled while its bytes still lie on the socket and taken
// off only after the answer; one that did not (split, or larger than one look) is read as it
// comes. Either way each transfer is handled once, whole, and answered in order, and nothing
// is left on the socket.
TEST_F(JvIpcTest, TransfersAreTakenOffTheSocketAfterTheirAnswerWhenTheyArrivedWhole) {
    Handled handled;
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordQueuedAndEcho,
                                 &handled, 0));
    UniqueFd folder;
    ASSERT_EQ(0u, ipc::openChannelFolder(::geteuid(), "default", false, folder));
    constexpr std::size_t kAll = SIZE_MAX;
    constexpr std::size_t kHeader = sizeof(ipc::RequestHeader);
    const struct {
        const char* name;
        std::vector<std::size_t> sizes;  // data of each transfer
        std::size_t firstWrite;          // bytes written at once; the rest once the server took them
        std::vector<bool> stillQueued;
    } rows[] = {
        {"whole", {12}, kAll, {true}},
        {"split inside the header", {12}, 10, {false}},
        {"split inside the data", {12}, kHeader + 4, {false}},
        {"two back to back in one write", {12, 7}, kAll, {true, true}},
        {"a whole one and part of the next", {12, 7}, kHeader + 12 + 10, {true, false}},
        {"larger than one look", {100000}, kAll, {false}},
    };
    const auto queuedOn = [](int fd) {
        int queued = -1;
        return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
    };
    for (const auto& row : rows) {
        {
            std::lock_guard<std::mutex> lock(handled.mutex);
            handled.data.clear();
            handled.stillQueued.clear();
        }
        UniqueFd socket;
        ASSERT_EQ(0u, ipc::connectChannel(folder.get(), "svc", socket)) << row.name;
        handled.senderFd.store(socket.get());
        std::string bytes;
        std::vector<std::string> sent;
        for (std::size_t i = 0; i < row.sizes.size(); ++i) {
            sent.emplace_back(row.sizes[i], static_cast<char>('a' + i));
            const ipc::RequestHeader header{ipc::kRequestMagic, 4, 0, 0, static_cast<uint32_t>(row.sizes[i])};
            bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
            bytes += sent.back();
        }
        const std::size_t first = std::min(row.firstWrite, bytes.size());
        ASSERT_TRUE(ipc::writePieces(socket.get(), bytes.data(), first, nullptr, 0, nullptr, 0)) << row.name;
        if (first < bytes.size()) {
            ASSERT_TRUE(jvtest::eventually([&] { return queuedOn(socket.get()) == 0; })) << row.name;
            ASSERT_TRUE(ipc::writePieces(socket.get(), bytes.data() + first, bytes.size() - first, nullptr, 0, nullptr, 0))
                << row.name;
        }
        for (const std::string& data : sent) {
            ipc::ResponseHeader response{};
            ASSERT_EQ(ipc::ReadStatus::Ok, ipc::readExact(socket.get(), &response, sizeof response, 60000)) << row.name;
            EXPECT_EQ(static_cast<int32_t>(data.size()), response.result) << row.name;
            std::string reply(response.replyLength, '\0');
            ASSERT_EQ(ipc::ReadStatus::Ok, ipc::readExact(socket.get(), reply.data(), reply.size(), 60000)) << row.name;
            EXPECT_EQ("reply:" + data.substr(0, 8), reply) << row.name;
        }
        EXPECT_TRUE(jvtest::eventually([&] { return queuedOn(socket.get()) == 0; })) << row.name << ": bytes left";
        std::lock_guard<std::mutex> lock(handled.mutex);
        EXPECT_EQ(sent, handled.data) << row.name;
        EXPECT_EQ(row.stillQueued, handled.stillQueued) << row.name;
    }
    JvIPC_StopServer(server);  // before `handled` goes
    server = nullptr;
}

// A request channel takes transfers up to its limit; a header announcing more closes the
// connection before any of the body is read. A callback channel takes the library's limit.
TEST_F(JvIpcTest, RequestChannelTakesTransfersUpToItsLimit) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    JvIpcServerHandle callbacks = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&callbacks, u"default", u"cb-limits", JVIPC_MODE_CALLBACK_CHANNEL, recordAndEcho,
                                 &seen, 0));
    const std::string largest(JVIPC_MAX_REQUEST_DATA, 'r');
    const struct {
        const char16_t* channel;
        uint32_t length;
        int result;
    } rows[] = {{u"svc", JVIPC_MAX_REQUEST_DATA, 0},
                {u"svc", JVIPC_MAX_REQUEST_DATA + 1, JVIPC_ERROR_BROKEN_PIPE},
                {u"cb-limits", 4 * JVIPC_MAX_REQUEST_DATA, 0}};
    for (const auto& row : rows) {
        const std::string data(row.length, 'r');
        const int calls = seen.calls.load();
        EXPECT_EQ(row.result, JvIPC_Send(u"default", row.channel, JVIPC_TARGET_LOCAL, 1, data.data(), row.length,
                                         nullptr, nullptr))
            << row.length;
        EXPECT_EQ(calls + (row.result == 0 ? 1 : 0), seen.calls.load()) << row.length;
        if (row.result == 0) EXPECT_EQ(row.length, seen.data.size());
    }
    // Refused on the header alone: the connection closes while the body is still unsent.
    UniqueFd folder;
    ASSERT_EQ(0u, ipc::openChannelFolder(::geteuid(), "default", false, folder));
    UniqueFd socket;
    ASSERT_EQ(0u, ipc::connectChannel(folder.get(), "svc", socket));
    const ipc::RequestHeader header{ipc::kRequestMagic, 1, 0, 0, JVIPC_MAX_REQUEST_DATA + 1};
    ASSERT_TRUE(ipc::writePieces(socket.get(), &header, sizeof header, nullptr, 0, nullptr, 0));
    char byte = 0;
    EXPECT_EQ(0, ::recv(socket.get(), &byte, 1, 0));
    JvIPC_StopServer(callbacks);
}
}  // namespace

namespace {

// A callback channel without a name gets one of its own, which a server sees as the sender
// when the send options name that server; the message form of the send carries the result.
TEST_F(JvIpcTest, UnnamedCallbackServerIsNamedAsTheSender) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc-named", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    JvIpcServerHandle callback = nullptr;
    ASSERT_EQ(ERROR_INVALID_PARAMETER,
              JvIPC_RunServer(&callback, u"default", nullptr, JVIPC_MODE_REQUEST_CHANNEL, ignore, nullptr, 0));
    ASSERT_EQ(0, JvIPC_RunServer(&callback, u"default", nullptr, JVIPC_MODE_CALLBACK_CHANNEL, ignore, nullptr, 0));
    JvIpcServerHandle second = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&second, u"default", nullptr, JVIPC_MODE_CALLBACK_CHANNEL, ignore, nullptr, 0));
    const std::u16string name = JvIPC_ServerGetChannel(callback);
    EXPECT_NE(name, std::u16string(JvIPC_ServerGetChannel(second)));
    EXPECT_NE(0u, JvIPC_ServerId(callback));
    EXPECT_NE(JvIPC_ServerId(callback), JvIPC_ServerId(second));
    struct stat st {};
    EXPECT_EQ(0, ::stat((statePath("run/ipc/0/default/") + std::string(name.begin(), name.end())).c_str(), &st));
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    JvIpcSendOptions options;
    options.senderServer = JvIPC_ServerId(callback);
    JvIpcMessageHandle message = JvIPC_CreateMessage();
    EXPECT_EQ(0, JvIPC_SendMessage(u"default", u"svc-named", 0, 4, "ab", 2, message, &options));
    EXPECT_EQ(0, JvIPC_MessageGetReturnCode(message));
    uint32_t length = 0;
    const void* reply = JvIPC_MessageGetResponse(message, &length);
    EXPECT_EQ("reply:ab", std::string(static_cast<const char*>(reply), length));
    EXPECT_EQ(name, seen.sender);

    // A result other than 0 is the return code, not a send failure.
    EXPECT_EQ(0, JvIPC_SendMessage(u"default", u"svc-named", 0, 9, "x", 1, message, &options));
    EXPECT_EQ(1, JvIPC_MessageGetReturnCode(message));
    EXPECT_EQ(nullptr, JvIPC_MessageGetResponse(message, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, JvIPC_SendMessage(u"default", u"nobody-here", 0, 1, "x", 1, message, &options));
    JvIPC_DeleteMessage(message);

    EXPECT_EQ(0, JvIPC_StopServer(second));
    EXPECT_EQ(0, JvIPC_StopServer(callback));
    EXPECT_NE(0, ::stat((statePath("run/ipc/0/default/") + std::string(name.begin(), name.end())).c_str(), &st));
}

struct SelfStop {
    JvIpcServerHandle server = nullptr;
    std::atomic<int> calls{0};
};

int stopOwnServer(int, const void*, uint32_t, JvIpcMessageHandle, void* context) {
    auto* self = static_cast<SelfStop*>(context);
    ++self->calls;
    return JvIPC_StopServer(self->server) == 0 ? 5 : 6;
}

// Stopping a server from its own callback returns (it does not wait for itself); the sender
// still gets the callback's result, and nothing reaches the callback afterwards.
TEST_F(JvIpcTest, StopFromOwnCallbackDoesNotWaitForItself) {
    SelfStop self;
    ASSERT_EQ(0, JvIPC_RunServer(&self.server, u"default", nullptr, JVIPC_MODE_CALLBACK_CHANNEL, stopOwnServer, &self, 0));
    const std::u16string name = JvIPC_ServerGetChannel(self.server);
    EXPECT_EQ(5, JvIPC_Send(u"default", name.c_str(), JVIPC_TARGET_LOCAL, 3, "a", 1, nullptr, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, JvIPC_Send(u"default", name.c_str(), JVIPC_TARGET_LOCAL, 3, "b", 1, nullptr, nullptr));
    EXPECT_EQ(1, self.calls.load());
}

// Sends keep one connection however many they make, and a callback server that stops takes
// the connections naming it as the sender along: nothing of the sender is left open.
TEST_F(JvIpcTest, KeptConnectionsCloseWithTheCallbackServerTheyName) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc-kept", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho, &seen, 0));
    const std::set<std::string> before = openSockets();
    JvIpcServerHandle callback = nullptr;
    ASSERT_EQ(0, JvIPC_RunServer(&callback, u"default", nullptr, JVIPC_MODE_CALLBACK_CHANNEL, ignore, nullptr, 0));
    JvIpcSendOptions options;
    options.senderServer = JvIPC_ServerId(callback);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0, JvIPC_Send(u"default", u"svc-kept", 0, 1, "x", 1, nullptr, &options));
    EXPECT_EQ(5, seen.calls.load());
    EXPECT_TRUE(seen.hasSender);
    // The callback server's own socket, and the sender's end and the server's end of the one
    // kept connection (the server's check of the callback channel closes its probe).
    EXPECT_TRUE(jvtest::eventually([&] { return socketsOpenedSince(before) == 3; })) << socketsOpenedSince(before);
    EXPECT_EQ(0, JvIPC_StopServer(callback));
    EXPECT_TRUE(jvtest::eventually([&] { return socketsOpenedSince(before) == 0; })) << socketsOpenedSince(before);
}

// A send that names no callback server keeps its connection only when its flag asks: one
// made by a client stopping its servers (flag 0) leaves no socket behind.
TEST_F(JvIpcTest, ConnectionsNamingNoSenderAreKeptOnlyWhenTheFlagAsks) {
    ASSERT_EQ(0, JvIPC_RunServer(&server, u"default", u"svc-nosender", JVIPC_MODE_REQUEST_CHANNEL, recordAndEcho,
                                 &seen, 0));
    const struct {
        uint8_t flag;
        std::size_t keptEnds;  // the sender's and the server's end of a kept connection
    } rows[] = {{0, 0}, {1, 2}};
    for (const auto& row : rows) {
        const std::set<std::string> before = openSockets();
        JvIpcSendOptions options;
        options.flag = row.flag;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(0, JvIPC_Send(u"default", u"svc-nosender", 0, 1, "x", 1, nullptr, &options));
        EXPECT_FALSE(seen.hasSender);
        EXPECT_TRUE(jvtest::eventually([&] { return socketsOpenedSince(before) == row.keptEnds; }))
            << "flag " << int(row.flag) << ": " << socketsOpenedSince(before);
    }
}

}  // namespace
