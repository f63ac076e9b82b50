#pragma once
// Resolves one host name at a time on its own c-ares channel (the name servers of the
// system's configuration when the channel is made) and hands the addresses to a completion
// callback on the resolver's worker thread.
//
// Threads: one caller thread at a time starts, cancels and destroys; the worker thread runs
// the c-ares event loop and the completion. Every c-ares call of the process goes through one
// process-wide channel lock. The completion must neither destroy the resolver nor start
// another resolve on it (both join the worker that runs it).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ResolverResources;

class HLXCustomDnsResolver {
public:
    class ResolvingResult {
    public:
        ResolvingResult(std::string address, bool isIpv6) : address(std::move(address)), isIpv6(isIpv6) {}
        virtual ~ResolvingResult() = default;
        std::string address;  // as inet_ntop prints it
        bool isIpv6 = false;  // from an AAAA answer
    };
    using ResultList = std::vector<ResolvingResult>;
    using CompletionCallback = std::function<void(ResultList results)>;

    // Prepares the c-ares library once per process.
    static bool initialize();

    HLXCustomDnsResolver();
    virtual ~HLXCustomDnsResolver();
    HLXCustomDnsResolver(const HLXCustomDnsResolver&) = delete;
    HLXCustomDnsResolver& operator=(const HLXCustomDnsResolver&) = delete;

    // Submits the A query (and the AAAA query unless `onlyIpv4`) and starts the worker. False
    // (the callback dropped) while another resolve runs or when the resolver has no channel.
    // The callback gets the answers in arrival order, possibly none; never after a cancel.
    bool resolveHostNameAsync(CompletionCallback callback, const std::string& hostName, bool onlyIpv4);
    // Stops a running resolve (no callback) and joins the worker.
    void cancelResolving();

private:
    void asyncResolving();
    void runResolving();
    void waitAres();
    void startQuery(bool ipv6);
    void handleResolvingResult(const std::string& address, bool isIpv6);
    static void aresResolvingCallback(void* arg, int status, int timeouts, struct hostent* host);

    std::recursive_mutex resultsMutex;
    ResultList results;
    std::shared_ptr<ResolverResources> resources;
    CompletionCallback callback;
    std::shared_ptr<std::thread> worker;
    std::string hostName;
    bool onlyIpv4 = false;
    std::atomic<bool> inProgress{false};
};
