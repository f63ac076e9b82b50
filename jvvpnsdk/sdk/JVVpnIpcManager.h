#pragma once
// The SDK's IPC client: names the service's request channel (the SHA-256 of the installation
// folder recorded as "AppPath" plus "channel-ui-request") and the namespace, runs the
// response server on which the service's notifications arrive, sends requests
// synchronously and hands what arrives to the core (kind 2) or to the private callbacks.
//
// Threads: send, sendRequest and the channel names on any thread (one mutex guards the
// caches and the server handles); handleReceivedData on the IPC library's receive thread,
// one transfer at a time under the facade mutex.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "jvvpnsdk/sdk/JVVpnIpcData.h"
#include "platform/ipc/JvIpc.h"

namespace JVVpnSDK {

class JVVpnIpcManager {
public:
    // The core's handler for notifications (kind 2): true when it handled the envelope.
    using NotificationHandler = std::function<bool(JVVpnIpcData* envelope)>;
    // Where the rest goes: the private callbacks, called with the facade mutex held.
    using PrivateHandler = std::function<void(JVVpnIpcData* envelope)>;

    static JVVpnIpcManager& instance();

    // The SHA-256 hex of the normalised "AppPath"; empty (logged) when it cannot be read.
    std::string getUniqChannelIdentifier();
    // Makes the request channel name when it is empty; false when no identifier exists.
    bool getRequestChannelName();
    std::string requestChannelName();
    std::u16string getIpcNamespace();

    // Starts a callback server of the IPC library (channel empty: a name of its own).
    bool initChannel(plat::JvIpcServerHandle& handle, const std::string& channel, plat::JvIpcReceiveCallback callback);
    // Starts the response server.
    bool initResponseChannel();
    bool isResponseChannelRunning();
    // Whether the service's request channel takes a connection now.
    bool isServiceChannelRunning();
    // The service channel's current instance (0 when it does not answer); a new value means
    // the service opened it anew.
    std::uint64_t serviceChannelInstance();
    // The response server's channel name (what the service sees as the sender); empty when
    // it does not run.
    std::string responseChannelName();

    // Synchronous transfer; the caller deletes the reply envelope (kind 2), never null.
    JVVpnIpcData* send(const JVVpnIpcData& request, const std::string& channel);
    // send on the request channel; null when the channel name cannot be made.
    JVVpnIpcData* sendRequest(const JVVpnIpcData& request);

    void setNotificationHandler(NotificationHandler handler);
    void setPrivateHandler(PrivateHandler handler);

    void prepareStop();
    // prepareStop, then the caches are cleared: the next send reads the registry again.
    void stop();

    // The receive callback given to the IPC library.
    static int handleReceivedData(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message,
                                  void* context);

private:
    JVVpnIpcManager() = default;
    ~JVVpnIpcManager();
    JVVpnIpcManager(const JVVpnIpcManager&) = delete;
    JVVpnIpcManager& operator=(const JVVpnIpcManager&) = delete;

    std::string identifierLocked();
    void stopServers();
    int receive(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message);

    std::mutex mutex_;  // guards every member below except the handlers
    plat::JvIpcServerHandle serverA_ = nullptr;  // a request server: never started, stopped like B
    plat::JvIpcServerHandle serverB_ = nullptr;  // the response server
    std::string requestChannel_;
    std::string identifier_;
    std::u16string namespace_;

    std::mutex handlerMutex_;
    NotificationHandler notificationHandler_;
    PrivateHandler privateHandler_;
};

}  // namespace JVVpnSDK
