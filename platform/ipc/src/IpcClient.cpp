// The sending side: JvIPC_Send with a per-process pool of open connections, and the connect
// probe of JvIPC_IsServerRunning.
#include <pthread.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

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

// Namespace, channel, folder owner and the sender's callback channel the connection names.
using PoolKey = std::tuple<std::string, std::string, uid_t, std::string>;

// A connection with the receive time-out last set on it.
struct Connection {
    UniqueFd socket;
    int timeoutMs = 0;
};

class ConnectionPool;
ConnectionPool& pool();

// Idle connections, reused by the next send to the same channel. A forked child drops what
// it inherited: those connections belong to the parent's conversations. (The fork handlers
// hold the pool's lock across fork, so the child finds it free.)
class ConnectionPool {
public:
    ConnectionPool() {
        ::pthread_atfork([] { pool().mutex_.lock(); }, [] { pool().mutex_.unlock(); },
                         [] {
                             pool().forked_ = true;
                             pool().mutex_.unlock();
                         });
    }
    Connection take(const PoolKey& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetIfForked();
        auto found = idle_.find(key);
        if (found == idle_.end() || found->second.empty()) return Connection();
        Connection connection = std::move(found->second.back());
        found->second.pop_back();
        return connection;
    }
    // Kept only while the callback server it names still runs (checked under the pool's
    // lock, so a stop that closes that server's connections afterwards finds it).
    void give(const PoolKey& key, Connection connection) {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetIfForked();
        const std::string& sender = std::get<3>(key);
        if (!sender.empty() && !isOwnCallbackServer(std::get<0>(key), sender)) return;
        auto& list = idle_[key];
        if (list.size() < kMaxIdlePerChannel) list.push_back(std::move(connection));
    }
    void closeSender(const std::string& ns, const std::string& sender) {
        std::lock_guard<std::mutex> lock(mutex_);
        forgetIfForked();
        for (auto entry = idle_.begin(); entry != idle_.end();) {
            if (std::get<0>(entry->first) == ns && std::get<3>(entry->first) == sender) {
                entry = idle_.erase(entry);
            } else {
                ++entry;
            }
        }
    }

private:
    static constexpr std::size_t kMaxIdlePerChannel = 8;
    void forgetIfForked() {
        if (!forked_) return;
        idle_.clear();
        forked_ = false;
    }
    std::mutex mutex_;
    bool forked_ = false;
    std::map<PoolKey, std::vector<Connection>> idle_;
};

ConnectionPool& pool() {
    static ConnectionPool* p = new ConnectionPool;  // senders may run until the process ends
    return *p;
}

// The sockets of sends under way, so that JvIPC_CancelPendingSends can end them: a shut-down
// socket wakes a blocked write or read at once. The generation tells a send that registers
// after a cancel began before it that it was cancelled too.
class PendingSends {
public:
    std::uint64_t generation() {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation_;
    }
    // False when a cancel came since `generation` was read: the send must not go on.
    bool add(int fd, std::uint64_t generation) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) return false;
        fds_.push_back(fd);
        return true;
    }
    // True when the send was cancelled while it ran.
    bool remove(int fd, std::uint64_t generation) {
        std::lock_guard<std::mutex> lock(mutex_);
        fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
        return generation != generation_;
    }
    void cancel() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }

private:
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::vector<int> fds_;
};

PendingSends& pendingSends() {
    static PendingSends* p = new PendingSends;  // senders may run until the process ends
    return *p;
}

DWORD openConnection(const PoolKey& key, UniqueFd& socket) {
    UniqueFd folder;
    const DWORD error = openChannelFolder(std::get<2>(key), std::get<0>(key), false, folder);
    if (error != ERROR_SUCCESS) return error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error;
    return connectChannel(folder.get(), std::get<1>(key), socket);
}

enum class Exchange { Done, ConnectionLost, TimedOut, Failed };

// The answer is read with blocking reads under the socket's receive time-out: one recv for
// an answer that arrives in one piece.
bool setReceiveTimeout(Connection& connection, int timeoutMs) {
    if (connection.timeoutMs == timeoutMs) return true;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (::setsockopt(connection.socket.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
    connection.timeoutMs = timeoutMs;
    return true;
}

Exchange exchange(int fd, const RequestHeader& header, const std::string& sender, const void* data, int& result,
                  std::vector<uint8_t>& reply) {
    if (!writePieces(fd, &header, sizeof header, sender.data(), sender.size(), data, header.dataLength)) {
        return Exchange::ConnectionLost;
    }
    thread_local FrameBuffer in;
    in.clear();
    const auto outcome = [](ReadStatus status) {
        switch (status) {
            case ReadStatus::Ok: return Exchange::Done;
            case ReadStatus::Closed: return Exchange::ConnectionLost;
            case ReadStatus::TimedOut: return Exchange::TimedOut;
            case ReadStatus::Failed: break;
        }
        return Exchange::Failed;
    };
    Exchange step = outcome(in.need(fd, sizeof(ResponseHeader), -1));
    if (step != Exchange::Done) return step;
    ResponseHeader response{};
    std::memcpy(&response, in.data(), sizeof response);
    if (response.magic != kResponseMagic || response.replyLength > JVIPC_MAX_DATA) return Exchange::Failed;
    step = outcome(in.need(fd, sizeof response + response.replyLength, -1));
    if (step == Exchange::ConnectionLost) return Exchange::Failed;  // cut off inside the answer
    if (step != Exchange::Done) return step;
    reply.assign(in.data() + sizeof response, in.data() + sizeof response + response.replyLength);
    result = response.result;
    return Exchange::Done;
}

}  // namespace

namespace {

// One transfer and its answer. ERROR_SUCCESS with the server's result and reply, else the
// transport's error code.
int sendTransfer(const char16_t* ns, const char16_t* channel, int kind, const void* data, uint32_t length,
                 const JvIpcSendOptions* options, int& result, std::vector<uint8_t>& replyBytes) {
    if (!ns || !channel || (length > 0 && !data) || length > JVIPC_MAX_DATA) return ERROR_INVALID_PARAMETER;
    if (options && options->size < sizeof(JvIpcSendOptions)) return ERROR_INVALID_PARAMETER;
    const JvIpcSendOptions defaults;
    const JvIpcSendOptions& use = options ? *options : defaults;
    const int timeoutMs = use.timeoutMs == 0 ? 5000 : static_cast<int>(std::min<uint32_t>(use.timeoutMs, 1u << 30));

    const std::string nsText = toUtf8(ns);
    const std::string name = toUtf8(channel);
    if (!isValidName(nsText, JVIPC_MAX_NAMESPACE) || !isValidName(name, JVIPC_MAX_CHANNEL)) {
        return ERROR_INVALID_PARAMETER;
    }
    // The named callback server, when it is one of ours in this namespace; else the
    // process's running one.
    const std::string sender =
        use.senderServer != 0 ? callbackServerChannel(use.senderServer, nsText) : ownCallbackChannel(nsText);
    const PoolKey key{nsText, name, channelOwner(nsText, name), sender};
    const RequestHeader header{kRequestMagic, static_cast<uint32_t>(kind), 0, static_cast<uint32_t>(sender.size()),
                               length};

    const std::uint64_t generation = pendingSends().generation();
    // A kept connection may have been closed by a server that restarted: one fresh attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Connection connection = pool().take(key);
        const bool reused = connection.socket.valid();
        if (!reused) {
            const DWORD error = openConnection(key, connection.socket);
            if (error != ERROR_SUCCESS) return static_cast<int>(error);
        }
        if (!setReceiveTimeout(connection, timeoutMs)) return static_cast<int>(win32ErrorFromErrno(errno));
        if (!pendingSends().add(connection.socket.get(), generation)) return ERROR_OPERATION_ABORTED;
        const Exchange outcome = exchange(connection.socket.get(), header, sender, data, result, replyBytes);
        if (pendingSends().remove(connection.socket.get(), generation)) return ERROR_OPERATION_ABORTED;
        if (outcome == Exchange::Done) {
            // Naming no callback server, only a sender that asks keeps it: nothing would close
            // it when that sender stops (an SDK sending while it stops names none).
            if (!sender.empty() || use.flag != 0) pool().give(key, std::move(connection));
            return ERROR_SUCCESS;
        }
        if (outcome == Exchange::TimedOut) return ERROR_TIMEOUT;
        if (outcome == Exchange::Failed || !reused) return JVIPC_ERROR_BROKEN_PIPE;
    }
    return JVIPC_ERROR_BROKEN_PIPE;
}

}  // namespace

namespace ipc {

void closeKeptConnections(const std::string& ns, const std::string& sender) { pool().closeSender(ns, sender); }

}  // namespace ipc

int JvIPC_Send(const char16_t* ns, const char16_t* channel, int /*target*/, int kind, const void* data,
               uint32_t length, JvIpcMessageHandle* reply, const JvIpcSendOptions* options) {
    if (reply) *reply = nullptr;
    int result = 0;
    std::vector<uint8_t> replyBytes;
    const int error = sendTransfer(ns, channel, kind, data, length, options, result, replyBytes);
    if (error != ERROR_SUCCESS) return error;
    if (reply) {
        auto* message = new JvIpcMessage;
        message->data = std::move(replyBytes);
        *reply = message;
    }
    return result;
}

int JvIPC_SendMessage(const char16_t* ns, const char16_t* channel, int /*target*/, int kind, const void* data,
                      uint32_t length, JvIpcMessageHandle message, const JvIpcSendOptions* options) {
    if (message) {
        message->returnCode = 0;
        message->data.clear();
    }
    int result = 0;
    std::vector<uint8_t> replyBytes;
    const int error = sendTransfer(ns, channel, kind, data, length, options, result, replyBytes);
    if (error != ERROR_SUCCESS) return error;
    if (message) {
        message->returnCode = result;
        message->data = std::move(replyBytes);
    }
    return 0;
}

void JvIPC_CancelPendingSends() { pendingSends().cancel(); }

JvIpcMessageHandle JvIPC_CreateMessage() { return new JvIpcMessage; }

int JvIPC_MessageGetReturnCode(JvIpcMessageHandle message) { return message ? message->returnCode : 0; }

const void* JvIPC_MessageGetResponse(JvIpcMessageHandle message, uint32_t* length) {
    return JvIPC_MessageGetData(message, length);
}

uint64_t JvIPC_ServerInstance(const char16_t* ns, const char16_t* channel, int /*target*/) {
    if (!ns || !channel) return 0;
    const std::string nsText = toUtf8(ns);
    const std::string name = toUtf8(channel);
    if (!isValidName(nsText, JVIPC_MAX_NAMESPACE) || !isValidName(name, JVIPC_MAX_CHANNEL)) return 0;
    UniqueFd folder;
    if (openChannelFolder(channelOwner(nsText, name), nsText, false, folder) != ERROR_SUCCESS) return 0;
    UniqueFd probe;
    if (connectChannel(folder.get(), name, probe) != ERROR_SUCCESS) return 0;
    // A server opening the channel makes its socket file anew: a new inode, or the same inode
    // number with a new change time.
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    uint64_t identity = static_cast<uint64_t>(st.st_ino) * 0x9E3779B97F4A7C15ull;
    identity ^= static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000ull + static_cast<uint64_t>(st.st_ctim.tv_nsec);
    return identity ? identity : 1;
}

bool JvIPC_IsServerRunning(const char16_t* ns, const char16_t* channel, int /*target*/) {
    if (!ns || !channel) return false;
    const std::string nsText = toUtf8(ns);
    const std::string name = toUtf8(channel);
    if (!isValidName(nsText, JVIPC_MAX_NAMESPACE) || !isValidName(name, JVIPC_MAX_CHANNEL)) return false;
    UniqueFd probe;
    return openConnection(PoolKey{nsText, name, channelOwner(nsText, name), std::string()}, probe) == ERROR_SUCCESS;
}

}  // namespace plat
