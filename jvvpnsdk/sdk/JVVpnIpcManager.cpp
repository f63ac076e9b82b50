/*
 * Connects this process to the service through the JvIPC library, in both directions. For requests
 * it derives a channel name from the installation folder, caches it together with the namespace,
 * and turns the library's result into a reply envelope. For notifications it runs a callback
 * server with itself as the context, so that the static callback can reach receive and, from
 * there, the handlers. Set the handlers before initResponseChannel: a transfer that arrives
 * without one is answered with 0 and dropped.
 */
#include "jvvpnsdk/sdk/JVVpnIpcManager.h"

#include <unistd.h>

#include <memory>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXNamespace.h"
#include "jvvpnsdk/sdk/JVVpnCryptoHelper.h"
#include "jvvpnsdk/sdk/JVVpnFacadeMutex.h"
#include "jvvpnsdk/sdk/JVVpnLog.h"
#include "jvvpnsdk/sdk/JVVpnRegistryHelper.h"
#include "platform/Text.h"

namespace JVVpnSDK {
namespace {

constexpr const char* kJVVpnIpcManagerTag = "JVVpnIpcManager";
constexpr const char* kRequestChannelSuffix = "channel-ui-request";
// Set locally when the payload is empty and the library is not called, so such a reply still fails
// isSuccess().
constexpr JVVpnIpcData::IpcErrorCode kNothingToSend = 3;
// What a refused sender gets back: the same result the service gives a client it rejects.
constexpr int kRefusedSender = 1;

// Byte by byte, as the registry path is plain ASCII.
std::u16string widenBytes(const std::string& text) {
    std::u16string wide;
    wide.reserve(text.size());
    // Going through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

}  // namespace

JVVpnIpcManager& JVVpnIpcManager::instance() {
    static JVVpnIpcManager manager;
    return manager;
}

JVVpnIpcManager::~JVVpnIpcManager() { stopServers(); }

// The caller must hold mutex_. A failed read is not cached, so the next call tries the registry
// again.
std::string JVVpnIpcManager::identifierLocked() {
    if (!identifier_.empty()) return identifier_;
    const std::u16string keyPath = widenBytes(HLXCustomizationConfig::productRegistryKeyPath(true));
    std::u16string appPath;
    const std::shared_ptr<JVVpnRegistryHelper> key = JVVpnRegistryHelper::open(plat::HKEY_LOCAL_MACHINE, keyPath, true);
    if (!key || !key->readStringValue(u"AppPath", appPath)) {
        JVVpnLog::logWarning(kJVVpnIpcManagerTag, "getUniqChannelIdentifier failure!");
        return std::string();
    }
    identifier_ = JVVpnCryptoHelper::sha256Hex(normalizeFolderPath(plat::toUtf8(appPath), true));
    return identifier_;
}

std::string JVVpnIpcManager::getUniqChannelIdentifier() {
    std::lock_guard<std::mutex> lock(mutex_);
    return identifierLocked();
}

// Returns whether a name exists, not the name itself; requestChannelName reads it. It uses
// identifierLocked because mutex_ is not recursive and getUniqChannelIdentifier would lock it a
// second time.
bool JVVpnIpcManager::getRequestChannelName() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!requestChannel_.empty()) return true;
    const std::string identifier = identifierLocked();
    if (identifier.empty()) return false;
    requestChannel_ = identifier + kRequestChannelSuffix;
    JVVpnLog::logInfo(kJVVpnIpcManagerTag, "Using request channel:%s", requestChannel_.c_str());
    return true;
}

std::string JVVpnIpcManager::requestChannelName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestChannel_;
}

// Takes mutex_ itself, so methods here call it before they lock. The namespace is chosen once and
// kept until stop clears it.
std::u16string JVVpnIpcManager::getIpcNamespace() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (namespace_.empty()) {
        const std::string chosen = HLXNamespace::instance().name(getDefaultIpcNamespace());
        namespace_ = plat::toUtf16(chosen);
        JVVpnLog::logInfo(kJVVpnIpcManagerTag, "using namespace:%s", chosen.c_str());
    }
    return namespace_;
}

bool JVVpnIpcManager::initChannel(plat::JvIpcServerHandle& handle, const std::string& channel,
                                  plat::JvIpcReceiveCallback callback) {
    const std::u16string ns = getIpcNamespace();
    const std::u16string wide = plat::toUtf16(channel);
    plat::JvIpcServerHandle started = nullptr;
    // The server is started without the lock. An empty channel is passed as null, and "this" comes
    // back as the context of handleReceivedData.
    const int result = plat::JvIPC_RunServer(&started, ns.c_str(), channel.empty() ? nullptr : wide.c_str(),
                                             plat::JVIPC_MODE_CALLBACK_CHANNEL, callback, this, 0);
    if (result != 0) {
        JVVpnLog::logWarning(kJVVpnIpcManagerTag, "JVVpnIpcManager, initChannel failed, err:%d", result);
        return false;
    }
    // If two threads start the same server, the first to lock stores its handle; the second finds
    // it set, keeps its own in extra and stops that one. Both return true, since a server is
    // running either way.
    plat::JvIpcServerHandle extra = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handle) {
            extra = started;  // already running: the first one stays
        } else {
            handle = started;
        }
    }
    if (extra) plat::JvIPC_StopServer(extra);
    return true;
}

bool JVVpnIpcManager::initResponseChannel() {
    JVVpnLog::logInfo(kJVVpnIpcManagerTag, "init IPC client response channel");
    return initChannel(serverB_, std::string(), &JVVpnIpcManager::handleReceivedData);
}

bool JVVpnIpcManager::isResponseChannelRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverB_ != nullptr;
}

// False also covers a channel name that cannot be made, so it does not prove that the service is
// down.
bool JVVpnIpcManager::isServiceChannelRunning() {
    if (!getRequestChannelName()) return false;
    const std::u16string ns = getIpcNamespace();
    return plat::JvIPC_IsServerRunning(ns.c_str(), plat::toUtf16(requestChannelName()).c_str(), plat::JVIPC_TARGET_LOCAL);
}

std::uint64_t JVVpnIpcManager::serviceChannelInstance() {
    if (!getRequestChannelName()) return 0;
    const std::u16string ns = getIpcNamespace();
    return plat::JvIPC_ServerInstance(ns.c_str(), plat::toUtf16(requestChannelName()).c_str(), plat::JVIPC_TARGET_LOCAL);
}

// The handle is read and used under one lock, so stopServers cannot take it away and stop it in
// between.
std::string JVVpnIpcManager::responseChannelName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverB_ ? plat::toUtf8(plat::JvIPC_ServerGetChannel(serverB_)) : std::string();
}

JVVpnIpcData* JVVpnIpcManager::send(const JVVpnIpcData& request, const std::string& channel) {
    JVVpnIpcData* reply = JVVpnIpcData::createPublicUiResponse();
    plat::JvIpcMessageHandle message = plat::JvIPC_CreateMessage();
    unsigned int length = 0;
    const unsigned char* payload = request.getData(length);
    int result = kNothingToSend;
    int returnCode = 0;
    // An empty payload skips the transfer and leaves result at 3: the reply then has errorCode 3,
    // returnCode 0 and no data.
    if (payload && length > 0) {
        const std::u16string ns = getIpcNamespace();
        plat::JvIpcSendOptions options;
        options.size = sizeof options;
        options.timeoutMs = 0;  // the library's default
        options.reserved = 0;
        {
            // The lock ends before the transfer, so a slow request does not keep other threads
            // from the handles and cached names.
            std::lock_guard<std::mutex> lock(mutex_);
            options.senderServer = plat::JvIPC_ServerId(serverB_);  // where notifications go
        }
        options.reserved2 = 0;
        options.flag = 0;  // the library keeps the connection for the next request all the same
        result = plat::JvIPC_SendMessage(ns.c_str(), plat::toUtf16(channel).c_str(), 0, request.getMessageType(),
                                         payload, length, message, &options);
    }
    if (result != 0) {
        JVVpnLog::logError(kJVVpnIpcManagerTag, "IPC send message failed, err:%d", result);
    } else {
        returnCode = plat::JvIPC_MessageGetReturnCode(message);
        uint32_t replyLength = 0;
        const void* replyBytes = plat::JvIPC_MessageGetResponse(message, &replyLength);
        // Copied before the message goes: its bytes live only as long as it does.
        if (replyBytes && replyLength > 0) reply->setData(static_cast<const unsigned char*>(replyBytes), replyLength);
    }
    plat::JvIPC_DeleteMessage(message);
    // The two codes stay apart: errorCode tells whether the transfer worked, returnCode what the
    // other side answered. After a failed transfer returnCode is 0, so check errorCode first or
    // use isSuccess().
    reply->setReturnCode(returnCode);
    reply->setErrorCode(result);
    return reply;
}

// Null means that nothing was sent; a transfer that failed still yields an envelope carrying the
// error code.
JVVpnIpcData* JVVpnIpcManager::sendRequest(const JVVpnIpcData& request) {
    if (!getRequestChannelName()) {
        JVVpnLog::logWarning(kJVVpnIpcManagerTag, "IPC, cannot send request due missing channel name");
        return nullptr;
    }
    return send(request, requestChannelName());
}

// receive calls its own copy of the handler, so the old one may still run once after this returns.
// What it captures must live that long.
void JVVpnIpcManager::setNotificationHandler(NotificationHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    notificationHandler_ = std::move(handler);
}

void JVVpnIpcManager::setPrivateHandler(PrivateHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    privateHandler_ = std::move(handler);
}

void JVVpnIpcManager::stopServers() {
    plat::JvIpcServerHandle a = nullptr;
    plat::JvIpcServerHandle b = nullptr;
    {
        // Swapping under the lock leaves null in the members, so two concurrent calls cannot stop
        // the same handle and a repeated call does nothing. Callers must not hold the facade
        // mutex: receive waits for it, while the stop waits for receive.
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(a, serverA_);
        std::swap(b, serverB_);
    }
    // Outside the lock: a stop waits for callbacks in progress.
    if (a) plat::JvIPC_StopServer(a);
    if (b) plat::JvIPC_StopServer(b);
}

void JVVpnIpcManager::prepareStop() {
    JVVpnLog::logInfo(kJVVpnIpcManagerTag, "prepare stop IPC");
    stopServers();
    JVVpnLog::logDebug(kJVVpnIpcManagerTag, "prepare stop IPC done");
}

// Unlike prepareStop, this also forgets the cached names. The handlers stay set, so a later
// initResponseChannel delivers to them again.
void JVVpnIpcManager::stop() {
    JVVpnLog::logInfo(kJVVpnIpcManagerTag, "stop IPC");
    stopServers();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        identifier_.clear();
        requestChannel_.clear();
        namespace_.clear();
    }
    JVVpnLog::logDebug(kJVVpnIpcManagerTag, "stop IPC done");
}

int JVVpnIpcManager::handleReceivedData(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message,
                                        void* context) {
    if (!context) return 0;
    return static_cast<JVVpnIpcManager*>(context)->receive(kind, data, length, message);
}

int JVVpnIpcManager::receive(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message) {
    // Only the service (root) and this user may push to us.
    const uint32_t sender = plat::JvIPC_MessageGetClientUserId(message);
    // With an effective user id of 501, senders 0 and 501 pass, while 502 gets a return of 1
    // before its data is looked at.
    if (sender != 0 && sender != static_cast<uint32_t>(::geteuid())) {
        JVVpnLog::logWarning(kJVVpnIpcManagerTag, "handleReceivedData, refused transfer from user:%u", sender);
        return kRefusedSender;
    }
    // A kind other than PublicUiResponse becomes a private envelope, so unknown kinds also go to
    // the private handler.
    std::unique_ptr<JVVpnIpcData> envelope(kind == JVVpnIpcData::PublicUiResponse
                                               ? JVVpnIpcData::createPublicUiResponse()
                                               : JVVpnIpcData::createPrivateUiResponse());
    // An empty transfer is answered with 0 like a delivered one, but reaches no handler.
    if (!envelope->setData(static_cast<const unsigned char*>(data), length)) return 0;
    NotificationHandler notify;
    PrivateHandler forward;
    {
        // Copying lets the handlers run without handlerMutex_, so a handler may itself call the
        // setters without deadlock.
        std::lock_guard<std::mutex> lock(handlerMutex_);
        notify = notificationHandler_;
        forward = privateHandler_;
    }
    // One transfer at a time, in arrival order, never beside a facade call.
    std::lock_guard<std::recursive_mutex> facade(facadeMutex());
    JVVpnLog::logVerbose(kJVVpnIpcManagerTag, "handleReceivedData start");
    bool handled = false;
    // A public envelope goes to the notification handler first and falls through to the private
    // one if that is unset or returns false. The envelope is destroyed when receive returns, so
    // handlers must neither delete nor keep the pointer.
    if (envelope->getMessageType() == JVVpnIpcData::PublicUiResponse && notify) handled = notify(envelope.get());
    if (!handled && forward) forward(envelope.get());
    JVVpnLog::logVerbose(kJVVpnIpcManagerTag, "handleReceivedData end");
    return 0;
}

}  // namespace JVVpnSDK
