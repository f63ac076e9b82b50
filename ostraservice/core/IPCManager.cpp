#include "ostraservice/core/IPCManager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/keys/HLXGlobalKeys.h"
#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/logging/HLXNamespace.h"
#include "common/settings/SettingsManager.h"
#include "common/text/HLXStringUtils.h"
#include "ostraservice/core/ClientProcessWatcher.h"
#include "ostraservice/core/IPCManagerPrivate.h"
#include "ostraservice/core/IPCSender.h"
#include "ostraservice/core/IpcTransportInterfaces.h"
#include "platform/Security.h"

namespace {

constexpr const char* kRequestChannelSuffix = "channel-ui-request";

std::recursive_mutex& namespaceMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::u16string& cachedNamespace() {
    static std::u16string name;
    return name;
}

std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

IPCManagerPrivate*& instancePointer() {
    static IPCManagerPrivate* instance = nullptr;
    return instance;
}

int64_t wallClockTicks() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// What the library calls for each transfer.
int ipcReceiveCallback(int kind, const void* data, uint32_t length, plat::JvIpcMessageHandle message, void* context) {
    if (!context) return 0;
    const int result = static_cast<IPCManager*>(context)->handleReceivedIpcData(message, kind, data, length);
    return result < 0 ? 0 : result;
}

}  // namespace

std::u16string getIpcChannelNamespace() {
    std::lock_guard<std::recursive_mutex> lock(namespaceMutex());
    std::u16string& name = cachedNamespace();
    if (name.empty()) {
        const std::string chosen = HLXNamespace::instance().name(getDefaultIpcNamespace());
        name = HLXStringUtils::utf8ToWide(chosen);
        HLXLogLine(JV::LogLevel::Info, "getIpcChannelNamespace") << "using namespace:" << chosen;
    }
    return name;
}

IPCManagerPrivate* liveIpcManagerPrivate() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    return instancePointer();
}

// ---------------------------------------------------------------- IPCManagerPrivate

IPCManagerPrivate::IPCManagerPrivate(IPCManager* manager) : owner(manager), clock(wallClockTicks) {
    constexpr const char* tag = "IPCManagerPrivate::IPCManagerPrivate";
    HLXLogLine(JV::LogLevel::Info, tag);
    channelName = SettingsManager::instance().getApplicationPathHash() + kRequestChannelSuffix;
    clientCheckEnabled = SettingsManager::readOnlyInstance().isClientAuthorizationEnabled();
    HLXLogLine(JV::LogLevel::Debug, tag) << "Is client auth check enabled:" << clientCheckEnabled;
    sender = std::make_shared<IPCSender>();
    watcher = std::make_unique<ClientProcessWatcher>([](uint64_t token) {
        // Runs on the watcher's thread; the manager outlives it (its destructor joins first).
        if (IPCManagerPrivate* live = liveIpcManagerPrivate()) live->removeProcessInfoByToken(token);
    });
    std::lock_guard<std::mutex> lock(instanceMutex());
    instancePointer() = this;
}

IPCManagerPrivate::~IPCManagerPrivate() {
    // No exit report may run while the table goes. The watcher leaves its place under the
    // table's lock, so a report still running on its thread sees it gone; then its thread ends.
    std::unique_ptr<ClientProcessWatcher> stopping;
    {
        std::lock_guard<std::mutex> lock(lookupMutex);
        stopping = std::move(watcher);
    }
    stopping.reset();
    std::list<ProcessLookupKey> watched;
    {
        std::lock_guard<std::mutex> lock(lookupMutex);
        watched = watchedProcesses;
    }
    for (const ProcessLookupKey& key : watched) removeProcessInfoFromLookup(key.pid);
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        if (instancePointer() == this) instancePointer() = nullptr;
    }
    sender.reset();
}

int IPCManagerPrivate::handleReceivedMessageRequiringDirectResponse(plat::JvIpcMessageHandle message,
                                                                    const std::vector<uint8_t>& request,
                                                                    bool /*isAdmin*/) {
    constexpr const char* tag = "IPCManagerPrivate::handleReceivedMessageRequiringDirectResponse";
    IDirectIpcResponseProvider* const provider = directResponseProvider.load();
    if (!provider) return -1;
    std::vector<uint8_t> response;
    if (!provider->provideDirectResponse(request, response)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not handle direct response";
        return -1;
    }
    if (response.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No response data provided";
        return -1;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Response size in bytes:" << response.size();
    plat::JvIPC_MessageSetResponse(message, response.data(), static_cast<uint32_t>(response.size()));
    return 0;
}

// ---------------------------------------------------------------- IPCManager

IPCManager::IPCManager() : d(std::make_unique<IPCManagerPrivate>(this)) {}

IPCManager::~IPCManager() {
    HLXLogLine(JV::LogLevel::Info, "IPCManager::~IPCManager");
    stop();
    d.reset();
}

const std::string& IPCManager::channelName() const { return d->channelName; }

void IPCManager::setClockForTesting(Clock clock) {
    std::lock_guard<std::mutex> lock(d->reportMutex);
    d->clock = std::move(clock);
}

bool IPCManager::initChannel() {
    constexpr const char* tag = "IPCManager::initChannel";
    const std::u16string channel = HLXStringUtils::utf8ToWide(d->channelName);
    const std::u16string ns = getIpcChannelNamespace();
    // A failed second start keeps the running channel's handle, so stop() can still end it.
    plat::JvIpcServerHandle started = nullptr;
    const int code = plat::JvIPC_RunServer(&started, ns.c_str(), channel.c_str(), plat::JVIPC_MODE_REQUEST_CHANNEL,
                                           ipcReceiveCallback, this, 0);
    if (code != 0) {
        HLXLogLine(JV::LogLevel::Error, tag) << "failed to init channel:" << d->channelName << ", err:" << code;
        return false;
    }
    serverHandle_ = started;
    HLXLogLine(JV::LogLevel::Debug, tag) << d->channelName << " initialized";
    return true;
}

void IPCManager::stop() {
    HLXLogLine(JV::LogLevel::Info, "IPCManager::stop") << "Stopping request channel";
    if (serverHandle_) {
        plat::JvIPC_StopServer(serverHandle_);
        serverHandle_ = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(namespaceMutex());
    cachedNamespace().clear();
}

// The setters may run while the channel serves: receive threads load what they store.
void IPCManager::setRequestObserver(IClientIpcRequestObserver* observer) {
    d->requestObserver.store(observer);
    d->sender->setFailureObserver(observer);
}

void IPCManager::setDirectResponseProvider(IDirectIpcResponseProvider* provider) {
    d->directResponseProvider.store(provider);
}

int IPCManager::handleReceivedIpcData(plat::JvIpcMessageHandle message, int kind, const void* data, uint32_t length) {
    constexpr const char* tag = "IPCManager::handleReceivedIpcData";
    if (!isAllowedClientProcess(message)) return 1;
    const bool isAdmin = plat::JvIPC_MessageIsClientAdmin(message);
    const char16_t* channel = plat::JvIPC_MessageGetSenderChannel(message);
    std::string userId = channel ? HLXStringUtils::wideToUtf8(channel) : std::string();
    if (!userId.empty()) {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Got sender channel name from received message:" << userId;
    } else {
        HLXLogLine(JV::LogLevel::Verbose, tag) << "Callback channel name not passed by sender";
        userId = std::string(HLXGlobalKeys::kNoCallbackUserId);
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "client is admin:" << isAdmin;
    if (channel) rememberSenderUser(userId, plat::JvIPC_MessageGetClientUserId(message));
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (kind) {
        case 1: {
            std::vector<uint8_t> request(bytes, bytes + (bytes ? length : 0));
            if (IClientIpcRequestObserver* const observer = d->requestObserver.load()) {
                observer->requestReceived(request, isAdmin, userId);
            }
            return 0;
        }
        case 4: {
            std::vector<uint8_t> request(bytes, bytes + (bytes ? length : 0));
            return d->handleReceivedMessageRequiringDirectResponse(message, request, isAdmin);
        }
        case 2:
        case 3:
            HLXLogLine(JV::LogLevel::Warning, tag) << "Not supported";
            return -1;
        default:
            HLXLogLine(JV::LogLevel::Warning, tag) << "Unknown type" << kind;
            return 0;
    }
}

bool IPCManager::addUserId(const std::string& userId, bool isAdmin) {
    if (userId.empty() || userId == HLXGlobalKeys::kNoCallbackUserId || d->userIds.count(userId)) return false;
    HLXLogLine(JV::LogLevel::Debug, "IPCManager::addUserId") << "Adding new user id:" << userId;
    d->userIds.emplace(userId, isAdmin);
    return true;
}

std::size_t IPCManager::removeUserId(const std::string& userId) { return d->userIds.erase(userId); }

bool IPCManager::isUIChannelActive() {
    constexpr const char* tag = "IPCManager::isUIChannelActive";
    const std::u16string ns = getIpcChannelNamespace();
    int active = 0;
    std::vector<std::string> gone;
    for (const auto& [userId, isAdmin] : d->userIds) {
        (void)isAdmin;
        const std::u16string channel = HLXStringUtils::utf8ToWide(userId);
        if (plat::JvIPC_IsServerRunning(ns.c_str(), channel.c_str(), plat::JVIPC_TARGET_LOCAL)) {
            ++active;
        } else {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Removing userId:" << userId;
            gone.push_back(userId);
        }
    }
    if (!gone.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "active:" << active;
        HLXLogLine(JV::LogLevel::Debug, tag) << "Removing " << gone.size() << " client ids";
        for (const std::string& userId : gone) d->userIds.erase(userId);
    }
    return active > 0;
}

int IPCManager::connectedClientCount() {
    const int count = isUIChannelActive() ? static_cast<int>(d->userIds.size()) : 0;
    HLXLogLine(JV::LogLevel::Debug, "IPCManager::connectedClientCount") << "client count:" << count;
    return count;
}

void IPCManager::sendToAllClients(const std::vector<uint8_t>& message, int kind) {
    for (const auto& [userId, isAdmin] : d->userIds) {
        d->sender->enqueue(message, HLXStringUtils::utf8ToWide(userId), kind, isAdmin, userId);
    }
}

void IPCManager::bindAccountToUser(const std::string& accountId, const std::string& userId) {
    if (accountId.empty() || userId.empty() || userId == HLXGlobalKeys::kNoCallbackUserId) return;
    d->accountUsers[accountId].insert(userId);
}

bool IPCManager::senderOwnsAccount(const std::string& accountId, const std::string& userId) {
    uint32_t uid = 0;
    {
        std::lock_guard<std::mutex> lock(d->senderUserMutex);
        const auto sender = d->senderUsers.find(userId);
        if (sender == d->senderUsers.end()) return false;
        uid = sender->second;
    }
    if (uid == 0) return true;
    const std::string own = HLXStringUtils::wideToUtf8(plat::sidForUid(static_cast<uid_t>(uid)));
    return accountId.size() == own.size() &&
           std::equal(accountId.begin(), accountId.end(), own.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
}

void IPCManager::rememberSenderUser(const std::string& userId, uint32_t uid) {
    std::lock_guard<std::mutex> lock(d->senderUserMutex);
    d->senderUsers[userId] = uid;
}

std::size_t IPCManager::sendToAccountClients(const std::string& accountId, const std::vector<uint8_t>& message,
                                             int kind) {
    const auto bound = d->accountUsers.find(accountId);
    if (bound == d->accountUsers.end()) return 0;
    std::size_t sent = 0;
    for (auto userId = bound->second.begin(); userId != bound->second.end();) {
        const auto client = d->userIds.find(*userId);
        if (client == d->userIds.end()) {  // that client went away
            userId = bound->second.erase(userId);
            continue;
        }
        d->sender->enqueue(message, HLXStringUtils::utf8ToWide(client->first), kind, client->second, client->first);
        ++sent;
        ++userId;
    }
    if (bound->second.empty()) d->accountUsers.erase(bound);
    return sent;
}

void IPCManager::sendPublicResponse(const std::vector<uint8_t>& message) { sendToAllClients(message, 2); }

void IPCManager::sendPrivateResponse(const std::vector<uint8_t>& message) { sendToAllClients(message, 3); }
