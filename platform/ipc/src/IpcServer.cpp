// The receiving side: one accept thread per server, one thread per connection.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ProcessImage.h"
#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"
#include "platform/ipc/src/IpcChannelFolder.h"
#include "platform/ipc/src/IpcChannelRegistry.h"
#include "platform/ipc/src/IpcConnectionPool.h"
#include "platform/ipc/src/IpcMessage.h"
#include "platform/ipc/src/IpcWire.h"

namespace plat {

using namespace plat::ipc;

namespace {

// More connections than this are closed at once: a local user cannot make the service spawn
// threads without bound.
constexpr std::size_t kMaxConnections = 128;
// Connections of one user beyond this are closed at once, so one user cannot take every
// place (a client keeps at most 8 per channel).
constexpr std::size_t kMaxConnectionsPerUser = 16;
// A whole transfer must arrive within this time of its first byte, and the first transfer of
// a connection within this time of the accept: a connection that sends nothing, or part of a
// transfer, does not hold its place.
constexpr int kFrameTimeoutMs = 5000;
// A kept connection with no transfer for this long is closed: otherwise idle connections of a
// few accounts (16 each) would fill every place for good.
constexpr int kIdleTimeoutMs = 60000;
std::atomic<int> idleTimeoutMs{kIdleTimeoutMs};

// What the sending process was when it connected.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    UniqueFd pidfd;
    UniqueFd folder;  // its /proc folder, bound to it
    uint64_t processInode = 0;
    bool hasImage = false;
    ExecutableIdentity image;
};

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::atomic<uint32_t> nextServerId{1};

// A callback channel's own name: pid and 64 random bits, so no other server on the machine
// holds it.
std::string uniqueCallbackName() {
    uint8_t random[8] = {};
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string();
        }
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = "cb-" + std::to_string(::getpid()) + "-";
    for (const uint8_t byte : random) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name;
}

}  // namespace

struct JvIpcServer {
    std::string ns;
    std::string channel;
    std::u16string channelWide;
    uint32_t id = 0;
    int mode = 0;
    JvIpcReceiveCallback callback = nullptr;
    void* context = nullptr;
    UniqueFd folder;
    UniqueFd listener;
    std::thread acceptThread;

    std::mutex mutex;
    std::condition_variable idle;
    std::map<int, uid_t> connections;  // open connection sockets and their users, for shutdown at stop
    std::map<uid_t, std::size_t> userConnections;
    std::atomic<bool> stopping{false};
    // Set by a stop called from one of this server's callbacks: the last connection thread
    // to finish deletes the server.
    bool deleteWhenDone = false;

    void acceptLoop();
    void serve(UniqueFd connection, Peer peer);
    // The longest transfer this channel takes.
    uint32_t maxData() const { return mode == JVIPC_MODE_REQUEST_CHANNEL ? JVIPC_MAX_REQUEST_DATA : JVIPC_MAX_DATA; }
    void finished(int fd);
};

namespace {
// The server whose callback runs on this thread, if any.
thread_local JvIpcServer* servingServer = nullptr;
thread_local int servingFd = -1;
}  // namespace

void JvIpcServer::finished(int fd) {
    bool deleteNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto connection = connections.find(fd);
        if (connection != connections.end()) {
            const auto user = userConnections.find(connection->second);
            if (user != userConnections.end() && --user->second == 0) userConnections.erase(user);
            connections.erase(connection);
        }
        deleteNow = deleteWhenDone && connections.empty();
        idle.notify_all();
    }
    if (deleteNow) delete this;
}

void JvIpcServer::acceptLoop() {
    while (!stopping.load()) {
        UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            if (stopping.load()) break;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EINVAL) break;  // shut down
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of descriptors
            continue;
        }
        Peer peer;
        if (!peerCredentials(connection.get(), peer.pid, peer.uid, peer.gid)) continue;
        // Each read carries its writer: a connection handed to another process is no longer
        // the connecting process's.
        const int on = 1;
        if (::setsockopt(connection.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) continue;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto user = userConnections.find(peer.uid);
            if (stopping.load() || connections.size() >= kMaxConnections ||
                (user != userConnections.end() && user->second >= kMaxConnectionsPerUser)) {
                continue;
            }
        }
        // The process that connected, held from now on: a pid reused later, or a program the
        // process runs after an exec, is not taken for what connected.
        peer.pidfd = peerProcessFd(connection.get(), peer.pid);
        if (peer.pidfd) {
            peer.hasImage = processExecutable(peer.pid, peer.pidfd.get(), nullptr, &peer.image);
            peer.folder.reset(openProcessFolder(peer.pid, peer.pidfd.get()));
            peer.processInode = processFdInode(peer.pidfd.get());
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping.load()) continue;
        const int fd = connection.get();
        connections.emplace(fd, peer.uid);
        ++userConnections[peer.uid];
        const uid_t uid = peer.uid;
        try {
            std::thread(&JvIpcServer::serve, this, std::move(connection), std::move(peer)).detach();
        } catch (const std::system_error&) {
            // No thread: the connection closes here.
            connections.erase(fd);
            if (--userConnections[uid] == 0) userConnections.erase(uid);
        }
    }
}

void JvIpcServer::serve(UniqueFd connection, Peer peer) {
    const int fd = connection.get();
    const uid_t uid = peer.uid;
    // The sender's callback channel, once verified on this connection.
    std::string checkedName;
    FrameBuffer in;
    in.onlyFrom(peer.pid);
    bool first = true;
    // The wait for a kept connection's next transfer is one blocking read under the socket's
    // receive time-out, as a plain reader's would be, instead of a read that finds nothing, a
    // poll and a second read.
    int idleLimitMs = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
    while (!stopping.load()) {
        // A kept connection waits a while for its next transfer; from its first byte on (for a
        // new connection, from the accept) the whole transfer has its time limit.
        // A transfer that arrived whole is only looked at until it is answered: taking it off
        // the socket frees the sender's send room, which would wake the sender, asleep for the
        // answer, for nothing; after the answer the sender is awake and nobody is woken.
        if (first) {
            if (in.peek(fd, millisecondsLeft(deadline)) != ReadStatus::Ok) break;
            if (in.need(fd, sizeof(RequestHeader), millisecondsLeft(deadline)) != ReadStatus::Ok) break;
        } else {
            const int limitMs = idleTimeoutMs.load();
            if (limitMs != idleLimitMs) {
                const timeval limit{limitMs / 1000, (limitMs % 1000) * 1000};
                if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) break;
                idleLimitMs = limitMs;
            }
            if (in.peek(fd, -1) != ReadStatus::Ok) break;
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
            if (in.need(fd, sizeof(RequestHeader), millisecondsLeft(deadline)) != ReadStatus::Ok) break;
        }
        first = false;
        RequestHeader header{};
        std::memcpy(&header, in.data(), sizeof header);
        // Checked before a byte of the body is read or room made for it.
        if (header.magic != kRequestMagic || header.senderLength > JVIPC_MAX_CHANNEL || header.dataLength > maxData()) {
            break;  // not our framing: the connection is dropped, nothing reaches the callback
        }
        const std::size_t total = sizeof header + header.senderLength + static_cast<std::size_t>(header.dataLength);
        if (in.need(fd, total, millisecondsLeft(deadline)) != ReadStatus::Ok) break;
        const uint8_t* body = in.data() + sizeof header;

        JvIpcMessage message;
        message.pid = peer.pid;
        message.uid = peer.uid;
        message.gid = peer.gid;
        message.pidfd = peer.pidfd.get();
        message.processFolder = peer.folder.get();
        message.processInode = peer.processInode;
        message.hasImage = peer.hasImage;
        message.image = peer.image;
        if (header.senderLength > 0) {
            const std::string name(reinterpret_cast<const char*>(body), header.senderLength);
            // A name once verified stays verified for this connection; one that failed is
            // checked again (the client may start its channel later).
            if (name != checkedName) {
                checkedName.clear();
                if (verifyCallbackChannel(ns, name, uid)) checkedName = name;
            }
            if (!checkedName.empty()) {
                message.hasSenderChannel = true;
                message.senderChannel = toUtf16(name);
            }
        }
        const uint8_t* data = body + header.senderLength;
        if (stopping.load()) break;  // no callback starts once a stop began
        servingServer = this;
        servingFd = fd;
        const int result = callback(static_cast<int>(header.kind), header.dataLength ? data : nullptr,
                                    header.dataLength, &message, context);
        servingServer = nullptr;
        const ResponseHeader response{kResponseMagic, result, static_cast<uint32_t>(message.data.size())};
        if (!writePieces(fd, &response, sizeof response, message.data.data(), message.data.size(), nullptr, 0)) break;
        if (in.consume(fd, total) != ReadStatus::Ok) break;
        in.release();  // a large transfer's room goes back once it is answered
    }
    // What was only looked at is taken before the close, as a read would have: a close with
    // unread bytes resets the connection, and the sender would see a reset, not a close.
    in.consume(fd, in.held());
    // Unregister before the descriptor closes, so stop never shuts down a reused number.
    finished(fd);
}

namespace ipc {

int idleConnectionTimeoutMs() { return idleTimeoutMs.load(); }
void setIdleConnectionTimeoutForTesting(int ms) { idleTimeoutMs.store(ms > 0 ? ms : kIdleTimeoutMs); }

}  // namespace ipc

int JvIPC_RunServer(JvIpcServerHandle* server, const char16_t* ns, const char16_t* channel, int mode,
                    JvIpcReceiveCallback callback, void* context, int /*reserved*/) {
    if (!server || !ns || !callback || (mode != JVIPC_MODE_REQUEST_CHANNEL && mode != JVIPC_MODE_CALLBACK_CHANNEL) ||
        (!channel && mode != JVIPC_MODE_CALLBACK_CHANNEL)) {
        return ERROR_INVALID_PARAMETER;
    }
    *server = nullptr;
    auto instance = std::make_unique<JvIpcServer>();
    instance->ns = toUtf8(ns);
    instance->channel = channel ? toUtf8(channel) : uniqueCallbackName();
    instance->channelWide = toUtf16(instance->channel);
    instance->id = nextServerId.fetch_add(1);
    if (instance->id == 0) instance->id = nextServerId.fetch_add(1);
    instance->mode = mode;
    instance->callback = callback;
    instance->context = context;
    if (!isValidName(instance->ns, JVIPC_MAX_NAMESPACE) || !isValidName(instance->channel, JVIPC_MAX_CHANNEL)) {
        return ERROR_INVALID_PARAMETER;
    }
    DWORD error = openChannelFolder(::geteuid(), instance->ns, true, instance->folder);
    if (error != ERROR_SUCCESS) return static_cast<int>(error);

    const int folderFd = instance->folder.get();
    const char* name = instance->channel.c_str();
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        UniqueFd probe;
        if (S_ISSOCK(st.st_mode) && connectChannel(folderFd, instance->channel, probe) == ERROR_SUCCESS) {
            return ERROR_ALREADY_EXISTS;
        }
        // A socket left by a server that died (or anything else in our own folder).
        if (::unlinkat(folderFd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
            return static_cast<int>(win32ErrorFromErrno(errno));
        }
    }
    sockaddr_un address{};
    socklen_t length = 0;
    if (!channelAddress(folderFd, instance->channel, address, length)) return ERROR_FILENAME_EXCED_RANGE;
    instance->listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!instance->listener) return static_cast<int>(win32ErrorFromErrno(errno));
    if (::bind(instance->listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return static_cast<int>(errno == EADDRINUSE ? ERROR_ALREADY_EXISTS : win32ErrorFromErrno(errno));
    }
    // Writers' credentials also on what is written before the accept.
    const int passCredentials = 1;
    ::setsockopt(instance->listener.get(), SOL_SOCKET, SO_PASSCRED, &passCredentials, sizeof passCredentials);
    // The exact mode before listening: nobody can connect in between.
    const mode_t socketMode = mode == JVIPC_MODE_REQUEST_CHANNEL ? 0666 : 0600;
    if (::fchmodat(folderFd, name, socketMode, 0) != 0 || ::listen(instance->listener.get(), 64) != 0) {
        error = win32ErrorFromErrno(errno);
        ::unlinkat(folderFd, name, 0);
        return static_cast<int>(error);
    }
    JvIpcServer* raw = instance.get();
    raw->acceptThread = std::thread(&JvIpcServer::acceptLoop, raw);
    if (mode == JVIPC_MODE_CALLBACK_CHANNEL) {
        setOwnCallbackChannel(raw->ns, raw->channel);
        registerCallbackServer(raw->id, raw->ns, raw->channel);
    }
    *server = instance.release();
    return 0;
}

int JvIPC_StopServer(JvIpcServerHandle server) {
    if (!server) return ERROR_INVALID_HANDLE;
    if (server->mode == JVIPC_MODE_CALLBACK_CHANNEL) {
        clearOwnCallbackChannel(server->ns, server->channel);
        unregisterCallbackServer(server->id);
        closeKeptConnections(server->ns, server->channel);
    }
    server->stopping.store(true);
    ::shutdown(server->listener.get(), SHUT_RDWR);
    if (server->acceptThread.joinable()) server->acceptThread.join();
    ::unlinkat(server->folder.get(), server->channel.c_str(), 0);
    // From one of its own callbacks: wait for the other connections only; this thread's
    // connection ends when the callback returns, and its thread deletes the server.
    const bool fromOwnCallback = servingServer == server;
    {
        std::unique_lock<std::mutex> lock(server->mutex);
        for (const auto& connection : server->connections) {
            if (!fromOwnCallback || connection.first != servingFd) ::shutdown(connection.first, SHUT_RDWR);
        }
        server->idle.wait(lock, [server, fromOwnCallback] {
            return server->connections.size() <= (fromOwnCallback ? 1u : 0u);
        });
        if (fromOwnCallback) {
            server->deleteWhenDone = true;
            return 0;
        }
    }
    delete server;
    return 0;
}

uint32_t JvIPC_ServerId(JvIpcServerHandle server) { return server ? server->id : 0; }

const char16_t* JvIPC_ServerGetChannel(JvIpcServerHandle server) {
    return server ? server->channelWide.c_str() : nullptr;
}

uint32_t JvIPC_MessageGetClientUserId(JvIpcMessageHandle message) {
    return message ? static_cast<uint32_t>(message->uid) : static_cast<uint32_t>(-1);
}

bool JvIPC_MessageIsClientAdmin(JvIpcMessageHandle message) { return message && message->uid == 0; }

const char16_t* JvIPC_MessageGetSenderChannel(JvIpcMessageHandle message) {
    return message && message->hasSenderChannel ? message->senderChannel.c_str() : nullptr;
}

DWORD JvIPC_MessageGetClientProcessId(JvIpcMessageHandle message) {
    return message && message->pid > 0 ? static_cast<DWORD>(message->pid) : 0;
}

int JvIPC_MessageGetClientProcessFd(JvIpcMessageHandle message) { return message ? message->pidfd : -1; }

int JvIPC_MessageGetClientProcessFolder(JvIpcMessageHandle message) { return message ? message->processFolder : -1; }

uint64_t JvIPC_MessageGetClientProcessInode(JvIpcMessageHandle message) { return message ? message->processInode : 0; }

bool JvIPC_MessageGetClientImageAtConnect(JvIpcMessageHandle message, uint64_t* device, uint64_t* inode) {
    if (!message || !message->hasImage) return false;
    if (device) *device = message->image.device;
    if (inode) *inode = message->image.inode;
    return true;
}

int JvIPC_MessageSetResponse(JvIpcMessageHandle message, const void* data, uint32_t length) {
    if (!message || (length > 0 && !data) || length > JVIPC_MAX_DATA) return ERROR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    message->data.assign(bytes, bytes + length);
    return 0;
}

const void* JvIPC_MessageGetData(JvIpcMessageHandle message, uint32_t* length) {
    if (length) *length = message ? static_cast<uint32_t>(message->data.size()) : 0;
    return message && !message->data.empty() ? message->data.data() : nullptr;
}

void JvIPC_DeleteMessage(JvIpcMessageHandle message) { delete message; }

}  // namespace plat
