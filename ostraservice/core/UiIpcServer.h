#pragma once
// The agent's door to its UI clients: owns the IPC transport, parses each one-way request on
// the transport's thread, moves it onto the agent's scheduler and calls the agent there
// (IHLXIpcServerObserver); answers
// "get_networks" on the transport's thread; sends the agent's notifications to every client.
//
// Threads: construction, init and destruction on the agent's thread before/after traffic;
// sendMessage, sendRawMessage, isUIChannelActive, hasMultipleClients and
// doProcessUIRequestChannel and processParsedUIRequest on the agent's scheduler thread; doRequestReceivedExpectingResponse
// on the transport's receive threads.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class HLXIpcMessageBase;
class IHLXIpcServerObserver;
class IPCManager;
class UiIpcServerPrivate;

namespace HLX {
class TaskScheduler;
}

class UiIpcServer {
public:
    explicit UiIpcServer(HLX::TaskScheduler* scheduler);
    virtual ~UiIpcServer();
    UiIpcServer(const UiIpcServer&) = delete;
    UiIpcServer& operator=(const UiIpcServer&) = delete;

    // Registers the observer and starts the request channel; false when it cannot start.
    bool init(IHLXIpcServerObserver* observer);
    bool isUIChannelActive();
    bool hasMultipleClients();
    // The message's notification form to every client (kind 2).
    void sendMessage(HLXIpcMessageBase& message);
    // Ready-made JSON to every client (kind 3).
    void sendRawMessage(const std::vector<uint8_t>& bytes);
    // Ready-made JSON (kind 3) to the clients whose requests named the account; how many.
    std::size_t sendRawMessageToAccount(const std::string& accountId, const std::vector<uint8_t>& bytes);

    bool doProcessUIRequestChannel(const std::vector<uint8_t>& request, bool isAdmin, const std::string& userId);
    // The same for a request already parsed (one-way requests are parsed on the transport's
    // thread, so a large one never holds up the agent).
    bool processParsedUIRequest(const nlohmann::json& json, const std::vector<uint8_t>& request, bool isAdmin,
                                const std::string& userId);
    bool doRequestReceivedExpectingResponse(const std::vector<uint8_t>& request, std::vector<uint8_t>& response);

    IPCManager& transport();

private:
    std::unique_ptr<UiIpcServerPrivate> d;
};

// The dispatcher: "ack" first, then the request keys in their fixed order; the first key the
// request holds decides. Throws (std::exception) when a member it reads is missing or of the
// wrong type; then no observer is called.
bool processUiRequestJson(const std::list<IHLXIpcServerObserver*>& observers, IPCManager& manager,
                          const std::string& userId, bool isAdmin, const nlohmann::json& request,
                          const std::vector<uint8_t>& rawRequest);

// The "foreground" request as the SDK's builder renders it for `userId`.
std::vector<uint8_t> renderForegroundRequest(const std::string& userId);
