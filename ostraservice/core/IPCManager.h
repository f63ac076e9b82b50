#pragma once
// The service's side of the UI channel: runs the request-channel server of the IPC library,
// admits or rejects each transfer (client admission), hands one-way requests to the request
// observer and kind-4 requests to the direct-response provider, keeps the user ids of the
// clients and sends to all of them from its own sender thread.
//
// Threads: handleReceivedIpcData and isAllowedClientProcess run on the IPC library's receive
// threads; the user-id table (addUserId, removeUserId, isUIChannelActive,
// connectedClientCount, sendToAllClients, the account bindings and the send shorthands) belongs to the agent's
// scheduler thread; construction, initChannel, the setters and destruction to the owner. The
// setters (observer, provider, report clock) may be called while the channel already serves:
// the receive threads see either the old or the new value.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/JvIpc.h"

class IClientIpcRequestObserver;
class IDirectIpcResponseProvider;
class IPCManagerPrivate;

// The IPC namespace: --namespace, else the customization's default; cached until stop().
std::u16string getIpcChannelNamespace();

class IPCManager {
public:
    // 100-ns ticks since 1970-01-01.
    using Clock = std::function<int64_t()>;

    IPCManager();
    virtual ~IPCManager();
    IPCManager(const IPCManager&) = delete;
    IPCManager& operator=(const IPCManager&) = delete;

    bool initChannel();
    void stop();
    void setRequestObserver(IClientIpcRequestObserver* observer);
    void setDirectResponseProvider(IDirectIpcResponseProvider* provider);

    bool addUserId(const std::string& userId, bool isAdmin);
    std::size_t removeUserId(const std::string& userId);
    bool isUIChannelActive();
    int connectedClientCount();

    void sendToAllClients(const std::vector<uint8_t>& message, int kind);
    // Protection-log answers belong to the clients that asked for that account: a request
    // naming an account binds it to the sender's user id (never the no-callback id), and the
    // answer goes to the bound ids still recorded. Returns how many clients it went to.
    void bindAccountToUser(const std::string& accountId, const std::string& userId);
    // A protection log is its account's own: only a sender running as the account's user (its
    // id is that user's SID) or as root may bind, read, clear or switch it. The receive path
    // remembers the user each callback channel's sender runs as (the channel lies in that
    // user's folder, so it stays his).
    bool senderOwnsAccount(const std::string& accountId, const std::string& userId);
    void rememberSenderUser(const std::string& userId, uint32_t uid);
    std::size_t sendToAccountClients(const std::string& accountId, const std::vector<uint8_t>& message, int kind);
    void sendPublicResponse(const std::vector<uint8_t>& message);   // kind 2
    void sendPrivateResponse(const std::vector<uint8_t>& message);  // kind 3

    // The receive path; 1 for a rejected client.
    int handleReceivedIpcData(plat::JvIpcMessageHandle message, int kind, const void* data, uint32_t length);

    // Client admission.
    bool isAllowedClientProcess(plat::JvIpcMessageHandle message);
    static std::string tryConvertToLongPath(const char16_t* path);

    // The request channel's name: the application path hash and "channel-ui-request".
    const std::string& channelName() const;
    // The report clock of client-check failures (tests drive it).
    void setClockForTesting(Clock clock);

private:
    friend class IPCManagerPrivate;
    plat::JvIpcServerHandle serverHandle_ = nullptr;
    int64_t lastClientCheckFailureReport_ = 0;
    std::unique_ptr<IPCManagerPrivate> d;
};
