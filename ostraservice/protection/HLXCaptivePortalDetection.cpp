#include "ostraservice/protection/HLXCaptivePortalDetection.h"

#include "common/logging/HLXLogLine.h"
#include "common/tasks/HLXTask.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "common/util/HLXUtils.h"

namespace {

constexpr const char* kTag = "HLXCaptivePortalDetection";

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

HLXCaptivePortalDetection::HLXCaptivePortalDetection(HLX::TaskScheduler* scheduler, Corvalt::HLX::HttpSession* session,
                                                     IHLXCaptivePortalDetectionObserver* observer,
                                                     std::vector<std::string> probeHosts)
    : scheduler(scheduler), session(session), observer(observer), probeHosts(std::move(probeHosts)),
      link(std::make_shared<Link>()) {
    link->target = this;
    HLXLogLine(JV::LogLevel::Info, kTag) << "created captive portal detection";
}

HLXCaptivePortalDetection::~HLXCaptivePortalDetection() {
    HLXLogLine(JV::LogLevel::Info, kTag) << "deleting captive portal detection";
    deleted = true;
    scheduler->removeTasksOfOwner(this);
    {
        // Waits for a completion that is running now; later ones find no target.
        std::lock_guard<std::mutex> guard(link->mutex);
        link->target = nullptr;
    }
    deleteCurrentWebRequest();
    std::shared_ptr<HLXCustomDnsResolver> releasedResolver;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        observer = nullptr;
        releasedResolver.swap(resolver);
    }
    // Outside the mutex: releasing the resolver joins its worker.
    releasedResolver.reset();
    scheduler->removeTasksOfOwner(this);
    HLXLogLine(JV::LogLevel::Info, kTag) << "deleted captive portal detection";
}

bool HLXCaptivePortalDetection::checkIfConnectedToCaptivePortalAsync() {
    initializeChecks();
    return doNextUncheckedRequest();
}

void HLXCaptivePortalDetection::initializeChecks() {
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    probes.clear();
    resolver = std::make_shared<HLXCustomDnsResolver>();
    const char* paths[] = {"/hotspot-detect.html", "/generate_204"};
    const int statuses[] = {200, 204};
    const char* contents[] = {kSuccessPage, ""};
    for (std::size_t i = 0; i < 2 && i < probeHosts.size(); ++i) {
        auto probe = std::make_shared<CaptivePortalDetectionInfo>();
        probe->hostname = probeHosts[i];
        probe->url = "http://" + probeHosts[i] + paths[i];
        probe->expectedStatus = statuses[i];
        probe->expectedContent = contents[i];
        probes.push_back(std::move(probe));
    }
}

bool HLXCaptivePortalDetection::doNextUncheckedRequest() {
    constexpr const char* kStep = "HLXCaptivePortalDetection::doNextUncheckedRequest";
    HLXLogLine(JV::LogLevel::Debug, kStep) << kStep;
    deleteCurrentWebRequest();
    std::lock_guard<std::recursive_mutex> guard(stateMutex);
    if (deleted) {
        HLXLogLine(JV::LogLevel::Debug, kStep) << "doNextUncheckedRequest skipped due deletion";
        return false;
    }
    for (const auto& probe : probes) {
        if (!probe->needsResolving) continue;
        std::weak_ptr<Link> weak = link;
        return resolver->resolveHostNameAsync(
            [weak](HLXCustomDnsResolver::ResultList results) {
                const auto held = weak.lock();
                if (!held) return;
                std::lock_guard<std::mutex> alive(held->mutex);
                if (held->target && !held->target->deleted) held->target->resolvingCompleted(results);
            },
            probe->hostname, true);
    }
    std::shared_ptr<CaptivePortalDetectionInfo> next;
    for (const auto& probe : probes) {
        if (probe->state == 0) {
            next = probe;
            break;
        }
    }
    if (!next) return false;
    auto request = std::make_shared<HLXRequest>(session);
    {
        std::lock_guard<std::recursive_mutex> requestGuard(requestMutex);
        currentRequest = request;
    }
    request->setUrl(next->url);
    request->setMethod("GET");
    if (!next->hostname.empty()) request->setHeader("Host", next->hostname);
    std::weak_ptr<Link> weak = link;
    const std::string url = next->url;
    request->setResponseCallback([weak, url](std::shared_ptr<HLXRequestResponse> response) {
        const auto held = weak.lock();
        if (!held) return;
        std::lock_guard<std::mutex> alive(held->mutex);
        if (held->target) held->target->requestCompleted(url, response);
    });
    const bool started = request->start();
    if (!started) HLXLogLine(JV::LogLevel::Warning, kStep) << "Failed to send request to url:" << next->url;
    return started;
}

void HLXCaptivePortalDetection::resolvingCompleted(const HLXCustomDnsResolver::ResultList& results) {
    HLXLogLine(JV::LogLevel::Info, kTag) << "captive portal hostname resolving completed, num results:"
                                         << results.size();
    // The resolver's thread takes none of this object's locks: the addresses go to the
    // scheduler's thread as a task.
    HLXLogLine(JV::LogLevel::Debug, kTag) << "Dispatch to main thread";
    scheduler->postTask(std::make_unique<HLX::FuncTask>([this, results] { applyResolvedAddresses(results); }, this));
}

void HLXCaptivePortalDetection::applyResolvedAddresses(const HLXCustomDnsResolver::ResultList& results) {
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        if (deleted) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "continueCheckAfterResolvingCompletion skipped due deletion";
            return;
        }
        std::shared_ptr<CaptivePortalDetectionInfo> probe;
        for (const auto& candidate : probes) {
            if (candidate->needsResolving) {
                probe = candidate;
                break;
            }
        }
        if (!probe) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "No resolving infos left";
            return;
        }
        probe->needsResolving = false;
        if (results.empty()) {
            HLXLogLine(JV::LogLevel::Warning, kTag) << "No results, use hostname";
        } else {
            probe->url = replaceUrlHost(probe->url, probe->hostname, results.front().address);
            HLXLogLine(JV::LogLevel::Info, kTag) << "Using url:" << probe->url << " for hostname:" << probe->hostname;
        }
    }
    continueCheckAfterResolvingCompletion();
}

void HLXCaptivePortalDetection::continueCheckAfterResolvingCompletion() {
    IHLXCaptivePortalDetectionObserver* toTell = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        if (deleted) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "continueCheckAfterResolvingCompletion skipped due deletion";
            return;
        }
        doNextUncheckedRequest();
        bool anyUnresolved = false;
        for (const auto& probe : probes) anyUnresolved = anyUnresolved || probe->needsResolving;
        if (!anyUnresolved) toTell = observer;
    }
    // The hostnames-resolved slot of the observer.
    if (toTell) toTell->captivePortalHostnamesResolved();
}

void HLXCaptivePortalDetection::requestCompleted(const std::string& url,
                                                 const std::shared_ptr<HLXRequestResponse>& response) {
    HLXLogLine(JV::LogLevel::Info, kTag) << "HLXCaptivePortalCheck, HTTP request completed";
    if (deleted) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "HLXCaptivePortalCheck, HTTP request completion ignored due deletion";
        return;
    }
    const bool connectionError = !response->isSuccess() && response->error() == HLXRequestResponse::kOtherFailure;
    const int status = response->statusCode();
    const std::string body =
        status == 200 ? std::string(response->body().begin(), response->body().end()) : std::string();
    // The session's thread holds its request's lock here, which the scheduler's thread takes
    // under the state mutex (start, release): the reply is judged there, as a task.
    scheduler->postTask(std::make_unique<HLX::FuncTask>(
        [this, url, connectionError, status, body] {
            std::lock_guard<std::recursive_mutex> guard(stateMutex);
            if (deleted) {
                HLXLogLine(JV::LogLevel::Debug, kTag) << "HLXCaptivePortalCheck, HTTP request completion ignored due deletion";
                return;
            }
            onReceivedReply(url, connectionError, status, body);
        },
        this));
}

void HLXCaptivePortalDetection::onReceivedReply(const std::string& url, bool connectionError, int status,
                                                const std::string& body) {
    HLXLogLine(JV::LogLevel::Info, kTag) << "completed:" << url << ", connError:" << connectionError
                                         << ", http resp code:" << status;
    std::shared_ptr<CaptivePortalDetectionInfo> probe;
    for (const auto& candidate : probes) {
        if (candidate->url == url) {
            probe = candidate;
            break;
        }
    }
    if (!probe) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "No match for response url";
        return;
    }
    bool captive = false;
    if (connectionError) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Connection not working at all, ignore check";
        probe->netProblem = true;
    } else if (status == 0) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "Didn't get response code";
    } else if (status == probe->expectedStatus) {
        if (!probe->expectedContent.empty()) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "Check if content matches";
            captive = !isExpectedContent(body, probe->expectedContent);
        }
    } else {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "No matching response code, expected:" << probe->expectedStatus
                                              << ", actual:" << status;
        captive = true;
    }
    probe->state = captive ? 1 : 2;
    HLXLogLine(JV::LogLevel::Info, kTag) << "Captive portal detected:" << captive;
    bool unchecked = false;
    for (const auto& candidate : probes) unchecked = unchecked || candidate->state == 0;
    if (unchecked) {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "HLXCaptivePortalDetection::doNextUncheckedRequestAsync";
        post(&HLXCaptivePortalDetection::doNextUncheckedRequestStep);
    } else {
        HLXLogLine(JV::LogLevel::Debug, kTag) << "HLXCaptivePortalDetection::notifyCheckResultAsync";
        post(&HLXCaptivePortalDetection::notifyCheckResult);
    }
}

void HLXCaptivePortalDetection::notifyCheckResult() {
    IHLXCaptivePortalDetectionObserver* toTell = nullptr;
    bool captive = true;
    bool netProblem = true;
    {
        std::lock_guard<std::recursive_mutex> guard(stateMutex);
        if (deleted) {
            HLXLogLine(JV::LogLevel::Debug, kTag) << "notifyCheckResult skipped due deletion";
            return;
        }
        for (const auto& probe : probes) {
            captive = captive && probe->state == 1;
            netProblem = netProblem && probe->netProblem;
        }
        HLXLogLine(JV::LogLevel::Info, kTag) << "Is captive portal detected:" << captive << ", net problem:"
                                             << netProblem;
        toTell = observer;
    }
    if (toTell) toTell->captivePortalCheckCompleted(captive, netProblem);
}

void HLXCaptivePortalDetection::deleteCurrentWebRequest() {
    HLXLogLine(JV::LogLevel::Debug, kTag) << "captive portal web request deletion";
    std::shared_ptr<HLXRequest> released;
    {
        std::lock_guard<std::recursive_mutex> guard(requestMutex);
        if (!currentRequest) return;
        HLXLogLine(JV::LogLevel::Debug, kTag) << "delete current web request";
        released.swap(currentRequest);
    }
    released.reset();
}

void HLXCaptivePortalDetection::doNextUncheckedRequestStep() { doNextUncheckedRequest(); }

void HLXCaptivePortalDetection::post(void (HLXCaptivePortalDetection::*step)()) {
    scheduler->postTask(std::make_unique<HLX::FuncTask>([this, step] { (this->*step)(); }, this));
}

bool HLXCaptivePortalDetection::isExpectedContent(const std::string& body, const std::string& expected) {
    const std::string text = trimmed(body);
    return text.size() == expected.size() && HLXUtils::toLower(text) == HLXUtils::toLower(expected);
}

std::string HLXCaptivePortalDetection::replaceUrlHost(const std::string& url, const std::string& host,
                                                      const std::string& with) {
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t end = url.find_first_of(":/?#", start);
    const std::size_t length = (end == std::string::npos ? url.size() : end) - start;
    if (url.compare(start, length, host) != 0) return url;
    return url.substr(0, start) + with + url.substr(start + length);
}
