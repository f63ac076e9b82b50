// The receiving side: one accept thread per server, one thread per connection.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/Text.h"
#include "platform/ipc/JvIpc.h"
#include "platform/ipc/src/IpcChannelFolder.h"
#include "platform/ipc/src/IpcChannelRegistry.h"
#include "platform/ipc/src/IpcMessage.h"
#include "platform/ipc/src/IpcWire.h"

namespace plat {

using namespace plat::ipc;

namespace {

// More connections than this are closed at once: a local user cannot make the service spawn
// threads without bound.
constexpr std::size_t kMaxConnections = 128;
// Once a transfer's header arrived, its body must follow within this time.
constexpr int kBodyTimeoutMs = 5000;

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
    std::set<int> connections;  // open connection sockets, for shutdown at stop
    std::atomic<bool> stopping{false};
    // Set by a stop called from one of this server's callbacks: the last connection thread
    // to finish deletes the server.
    bool deleteWhenDone = false;

    void acceptLoop();
    void serve(UniqueFd connection, pid_t pid, uid_t uid, gid_t gid);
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
        connections.erase(fd);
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
        pid_t pid = 0;
        uid_t uid = 0;
        gid_t gid = 0;
        if (!peerCredentials(connection.get(), pid, uid, gid)) continue;
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping.load() || connections.size() >= kMaxConnections) continue;
        const int fd = connection.get();
        connections.insert(fd);
        try {
            std::thread(&JvIpcServer::serve, this, std::move(connection), pid, uid, gid).detach();
        } catch (const std::system_error&) {
            connections.erase(fd);  // no thread: the connection closes here
        }
    }
}

void JvIpcServer::serve(UniqueFd connection, pid_t pid, uid_t uid, gid_t gid) {
    const int fd = connection.get();
    // The sender's callback channel, once verified on this connection.
    std::string checkedName;
    FrameBuffer in;
    while (!stopping.load()) {
        // Idle connections wait for ever; a frame arrives in one piece in the usual case.
        if (in.need(fd, sizeof(RequestHeader), -1) != ReadStatus::Ok) break;
        RequestHeader header{};
        std::memcpy(&header, in.data(), sizeof header);
        if (header.magic != kRequestMagic || header.senderLength > JVIPC_MAX_CHANNEL ||
            header.dataLength > JVIPC_MAX_DATA) {
            break;  // not our framing: the connection is dropped, nothing reaches the callback
        }
        const std::size_t total = sizeof header + header.senderLength + static_cast<std::size_t>(header.dataLength);
        if (in.need(fd, total, kBodyTimeoutMs) != ReadStatus::Ok) break;
        const uint8_t* body = in.data() + sizeof header;

        JvIpcMessage message;
        message.pid = pid;
        message.uid = uid;
        message.gid = gid;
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
        in.consume(total);
        const ResponseHeader response{kResponseMagic, result, static_cast<uint32_t>(message.data.size())};
        if (!writePieces(fd, &response, sizeof response, message.data.data(), message.data.size(), nullptr, 0)) break;
    }
    // Unregister before the descriptor closes, so stop never shuts down a reused number.
    finished(fd);
}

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
        for (const int fd : server->connections) {
            if (!fromOwnCallback || fd != servingFd) ::shutdown(fd, SHUT_RDWR);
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
