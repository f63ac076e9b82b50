/*
 * Takes JSON requests from UI clients off the IPC transport and turns them into agent calls. A
 * one-way request enters at requestReceived, is parsed there and is posted to the scheduler, where
 * processParsedUIRequest checks it, registers the sender's user id and hands it to
 * processUiRequestJson with the observer list. A request that expects a reply skips the scheduler
 * and is answered within the call by doRequestReceivedExpectingResponse. Both classes work on the
 * state in UiIpcServerPrivate: the transport, the scheduler and the observers. init must succeed
 * before the transport has anyone to deliver requests to.
 */
#include "ostraservice/core/UiIpcServer.h"

#include <algorithm>

#include "common/keys/HLXGlobalKeys.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "jvvpnsdk/messages/HLXIpcMessageBase.h"
#include "jvvpnsdk/messages/HLXIpcNotificationMessages.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/core/IPCManager.h"
#include "ostraservice/core/UiIpcServerPrivate.h"
#include "ostraservice/core/UiRequestKeys.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"

namespace {

constexpr const char* kProcessTag = "UiIpcServer::doProcessUIRequestChannel";

// An empty request is logged at `emptyLevel` as "Invalid request"; one that does not parse
// with the parser's message.
bool parseRequest(const std::vector<uint8_t>& request, JV::LogLevel emptyLevel, const char* tag,
                  nlohmann::json& json) {
    if (request.empty()) {
        HLXLogLine(emptyLevel, tag) << "Invalid request";
        return false;
    }
    try {
        json = nlohmann::json::parse(request.begin(), request.end());
    } catch (const nlohmann::json::exception& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "IPC json parse error:" << e.what();
        return false;
    }
    // True means valid JSON of any kind, so `5`, `[]` and `null` pass too; callers check for an
    // object themselves.
    return true;
}

}  // namespace

// ---------------------------------------------------------------- UiIpcServerPrivate

UiIpcServerPrivate::UiIpcServerPrivate(UiIpcServer* server, HLX::TaskScheduler* agentScheduler)
    : owner(server), scheduler(agentScheduler), manager(std::make_shared<IPCManager>()), weakManager(manager) {}

UiIpcServerPrivate::~UiIpcServerPrivate() {
    // The channel stops first, so that no request is posted behind the removal; queued
    // requests and failure reports are dropped, a running one finishes first.
    manager->stop();
    if (scheduler) scheduler->removeTasksOfOwner(this);
    manager->setDirectResponseProvider(nullptr);
    manager->setRequestObserver(nullptr);
    manager.reset();
}

void UiIpcServerPrivate::requestReceived(const std::vector<uint8_t>& request, bool isAdmin,
                                         const std::string& userId) {
    // Parsed here, on the transport's thread: the agent's thread only dispatches.
    nlohmann::json json;
    if (!parseRequest(request, JV::LogLevel::Error, kProcessTag, json)) return;
    UiIpcServer* server = owner;
    // The task runs after this call has returned, so it owns its data: the parsed JSON is moved
    // in, while the raw bytes and the user id are copied.
    auto task = [server, json = std::move(json), request, isAdmin, userId]() {
        server->processParsedUIRequest(json, request, isAdmin, userId);
    };
    // Passing `this` as the task's owner is what lets removeTasksOfOwner in the destructor find
    // and drop it.
    scheduler->postTask(std::make_unique<HLX::FuncTask>(std::move(task), this), 0, 0);
}

void UiIpcServerPrivate::clientFailedToReceiveResponse(std::shared_ptr<ServiceIpcResponse> response,
                                                       const std::string& userId) {
    // The weak pointer keeps a queued report from prolonging the transport's life, while the
    // shared response stays alive until the report has run.
    auto task = [weakTransport = weakManager, response, userId]() {
        const std::shared_ptr<IPCManager> transport = weakTransport.lock();
        if (!transport) return;  // the server is gone
        constexpr const char* tag = "UiIpcServerPrivate::clientFailedToReceiveResponse";
        HLXLogLine(JV::LogLevel::Debug, tag) << "error:" << response->errorCode;
        HLXLogLine(JV::LogLevel::Info, tag) << "User not listening:" << userId;
        // Runs as a scheduler task, like the addUserId call for a posted request, so the two
        // follow one another in task order. A later request from the same user registers the id
        // again.
        transport->removeUserId(userId);
    };
    scheduler->postTask(std::make_unique<HLX::FuncTask>(std::move(task), this), 0, 0);
}

// Not posted, because the caller needs the result and the filled response as soon as this returns.
bool UiIpcServerPrivate::provideDirectResponse(const std::vector<uint8_t>& request, std::vector<uint8_t>& response) {
    return owner->doRequestReceivedExpectingResponse(request, response);
}

// ---------------------------------------------------------------- UiIpcServer

UiIpcServer::UiIpcServer(HLX::TaskScheduler* scheduler) : d(std::make_unique<UiIpcServerPrivate>(this, scheduler)) {
    HLXLogLine(JV::LogLevel::Info, "UiIpcServer::UiIpcServer");
}

// Defined here rather than in the header because the unique_ptr member needs the complete
// UiIpcServerPrivate type to delete it.
UiIpcServer::~UiIpcServer() { HLXLogLine(JV::LogLevel::Info, "UiIpcServer::~UiIpcServer"); }

IPCManager& UiIpcServer::transport() { return *d->manager; }

bool UiIpcServer::init(IHLXIpcServerObserver* observer) {
    // A null observer is skipped and a known one is not added twice, so calling init again does
    // not double its calls. The observer stays registered even when the channel then fails to
    // start.
    if (observer && std::find(d->observers.begin(), d->observers.end(), observer) == d->observers.end()) {
        d->observers.push_back(observer);
    }
    if (!d->manager->initChannel()) {
        HLXLogLine(JV::LogLevel::Error, "UiIpcServerPrivate::init") << "Failed to init IPC channel";
        return false;
    }
    d->manager->setDirectResponseProvider(d.get());
    d->manager->setRequestObserver(d.get());
    return true;
}

bool UiIpcServer::isUIChannelActive() { return d->manager->isUIChannelActive(); }

bool UiIpcServer::hasMultipleClients() { return d->manager->connectedClientCount() > 1; }

void UiIpcServer::sendMessage(HLXIpcMessageBase& message) {
    unsigned int size = 0;
    const unsigned char* data = message.getNotificationData(size);
    // A message that renders to nothing is dropped without a log line.
    if (!data || size == 0) return;
    d->manager->sendPublicResponse(std::vector<uint8_t>(data, data + size));
}

void UiIpcServer::sendRawMessage(const std::vector<uint8_t>& bytes) { d->manager->sendPrivateResponse(bytes); }

std::size_t UiIpcServer::sendRawMessageToAccount(const std::string& accountId, const std::vector<uint8_t>& bytes) {
    return d->manager->sendToAccountClients(accountId, bytes, 3);
}

// Parses and dispatches in one go on the calling thread and returns the outcome, which the posted
// path discards.
bool UiIpcServer::doProcessUIRequestChannel(const std::vector<uint8_t>& request, bool isAdmin,
                                            const std::string& transportUserId) {
    nlohmann::json json;
    if (!parseRequest(request, JV::LogLevel::Error, kProcessTag, json)) return false;
    return processParsedUIRequest(json, request, isAdmin, transportUserId);
}

bool UiIpcServer::processParsedUIRequest(const nlohmann::json& json, const std::vector<uint8_t>& request,
                                         bool isAdmin, const std::string& transportUserId) {
    constexpr const char* tag = kProcessTag;
    // Null is let through here only to be refused by the next check: `[1]` logs "not an object",
    // while `null` logs "user id not string".
    if (!json.is_object() && !json.is_null()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "IPC request is not an object";
        return false;
    }
    const auto sender = json.is_object() ? json.find(std::string(HLXGlobalKeys::kSentFromUserId)) : json.end();
    if (!json.is_object() || sender == json.end() || !sender->is_string()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "user id not string";
        return false;
    }
    // The id reported by the transport wins over the one in the JSON: with "1001" from the
    // transport and "7" in the request, "1001" is used. The JSON field must still be a string,
    // even when its value is not used.
    const std::string userId = transportUserId.empty() ? sender->get<std::string>() : transportUserId;
    // Registered before dispatch, so the id stays known even if the request then fails.
    d->manager->addUserId(userId, isAdmin);
    try {
        // Members that are missing or of the wrong type surface as exceptions; catching them here
        // turns a bad request into a logged false instead of an exception escaping into the
        // scheduler task.
        return processUiRequestJson(d->observers, *d->manager, userId, isAdmin, json, request);
    } catch (const std::exception& e) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "IPC message processing failed, ex:" << e.what();
        return false;
    }
}

bool UiIpcServer::doRequestReceivedExpectingResponse(const std::vector<uint8_t>& request,
                                                     std::vector<uint8_t>& response) {
    constexpr const char* tag = "UiIpcServer::doRequestReceivedExpectingResponse";
    HLXLogLine(JV::LogLevel::Debug, tag) << "received data which needs direct response";
    nlohmann::json json;
    if (!parseRequest(request, JV::LogLevel::Warning, tag, json)) return false;
    // Only the key's presence counts; its value is never read. On every false return `response` is
    // left untouched.
    if (!json.is_object() || !json.contains(UiRequestKeys::kGetNetworks)) return false;

    HLXLogLine(JV::LogLevel::Info, tag) << "Get networks";
    const std::vector<uint8_t> trusted = SettingsManager::readOnlyInstance().getTrustedNetworks();
    const HLXNetworkInfoHelper::NetInfoList networks = HLXNetworkInfoProvider().getNetworks(trusted, true);
    HLXIpcMessageNetworkInfoList message;
    message.setList(networks);
    unsigned int size = 0;
    const unsigned char* data = nullptr;
    try {
        data = message.getNotificationData(size);
    } catch (const std::exception& e) {
        // No return is needed here: after a throw `data` is still null, so the check below reports
        // the failure.
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to render network info list:" << e.what();
    }
    if (!data || size == 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to return network info list as response";
        return false;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Writing response of len:" << size;
    // Copies the bytes while `message`, a local, is still alive.
    response.assign(data, data + size);
    return true;
}
