#pragma once
// One captive-portal check for the agent: two plain-HTTP probes whose answers on a free
// network are known, their host names resolved one after the other by the custom resolver
// (IPv4), each request sent to the address with the name as Host. The verdict goes to the
// observer: a portal only when both probes saw one, a network problem only when both failed.
//
// Threads: construction, the start and destruction on the scheduler's thread; the resolver's
// worker and the HTTP session's worker hand their results back as tasks owned by this object
// (taking none of its locks) and reach it only through a weak reference, so nothing runs on it
// once it is destroyed. The state mutex is thus taken on the scheduler's thread only.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/http/HLXRequest.h"
#include "common/resolver/HLXCustomDnsResolver.h"
#include "ostraservice/core/AgentServiceInterfaces.h"

namespace HLX {
class TaskScheduler;
}

class HLXCaptivePortalDetection : public IHLXCaptivePortalDetection {
public:
    struct CaptivePortalDetectionInfo {
        std::string url;
        int expectedStatus = 0;
        std::string expectedContent;  // empty: only the status counts
        int state = 0;                // 0 not checked, 1 portal seen, 2 no portal
        std::string hostname;
        bool needsResolving = true;
        bool netProblem = false;
    };

    static constexpr const char* kSuccessPage = "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

    // `probeHosts`: the host serving the success page, then the one answering 204 (the
    // service keys' captivePortalProbeHosts).
    HLXCaptivePortalDetection(HLX::TaskScheduler* scheduler, Corvalt::HLX::HttpSession* session,
                              IHLXCaptivePortalDetectionObserver* observer, std::vector<std::string> probeHosts);
    ~HLXCaptivePortalDetection() override;
    HLXCaptivePortalDetection(const HLXCaptivePortalDetection&) = delete;
    HLXCaptivePortalDetection& operator=(const HLXCaptivePortalDetection&) = delete;

    bool checkIfConnectedToCaptivePortalAsync() override;

    // The body, trimmed of space, tab, CR and LF, equals the expected text ignoring case.
    static bool isExpectedContent(const std::string& body, const std::string& expected);
    // The URL with its host part (only) replaced.
    static std::string replaceUrlHost(const std::string& url, const std::string& host, const std::string& with);

private:
    // What the workers' completions hold: null once destruction began; its mutex keeps the
    // object alive while a completion runs.
    struct Link {
        std::mutex mutex;
        HLXCaptivePortalDetection* target = nullptr;
    };

    void initializeChecks();
    bool doNextUncheckedRequest();
    void doNextUncheckedRequestStep();
    void resolvingCompleted(const HLXCustomDnsResolver::ResultList& results);
    void applyResolvedAddresses(const HLXCustomDnsResolver::ResultList& results);
    void continueCheckAfterResolvingCompletion();
    void requestCompleted(const std::string& url, const std::shared_ptr<HLXRequestResponse>& response);
    void onReceivedReply(const std::string& url, bool connectionError, int status, const std::string& body);
    void notifyCheckResult();
    void deleteCurrentWebRequest();
    void post(void (HLXCaptivePortalDetection::*step)());

    HLX::TaskScheduler* scheduler;
    Corvalt::HLX::HttpSession* session;
    IHLXCaptivePortalDetectionObserver* observer;
    std::vector<std::string> probeHosts;
    std::vector<std::shared_ptr<CaptivePortalDetectionInfo>> probes;
    std::recursive_mutex stateMutex;
    std::recursive_mutex requestMutex;
    std::shared_ptr<HLXCustomDnsResolver> resolver;
    std::shared_ptr<HLXRequest> currentRequest;
    std::atomic<bool> deleted{false};
    std::shared_ptr<Link> link;
};
