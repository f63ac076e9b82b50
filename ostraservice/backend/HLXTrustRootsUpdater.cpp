/*
 * Prompts the system to refresh its trusted roots by sending one HTTPS request when a named root
 * CA is missing from the system store. updateTrustRootsIfNeeded runs the checks in order: not
 * already running, enabled by the settings, more than an hour since the last attempt, root not
 * present. Only then does sendHttpsRequestToUrl run, and of its answer only the status counts. The
 * request has its own detached thread, which shares a reference-counted outcome with the waiting
 * caller, so either side may finish first.
 */
#include "ostraservice/backend/HLXTrustRootsUpdater.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTaskClock.h"
#include "jvlib/jvhttps.h"
#include "ostraservice/vpn/HLXCertificateHelper.h"

namespace {

constexpr const char* kAttemptTimeKey = "CertStoreRefreshAttemptTime";
// The gap is counted from the last attempt, not the last success.
constexpr int64_t kMinimumGapSeconds = 3600;
// Used twice: as the library's own time-out and as the longest time the caller waits for the
// thread.
constexpr int32_t kTimeoutSeconds = 6;

// Destroys the request object on every path.
struct HttpOwner {
    // Null means nothing to destroy, which is how ownership is given up to the request's thread.
    jvhttp* http;
    ~HttpOwner() {
        if (http) jv_http_destroy(http);
    }
};

// What the request's thread reports.
struct RequestOutcome {
    // Guards the fields below; the waiting caller reads them only after it has seen done set.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    jv_error performed = 0;
    int status = 0;
};
// The library's code for a request past its whole time-out.
constexpr int kFullTransferTimeout = 62;

// Clears the in-progress flag whatever way a check ends.
struct ProgressFlag {
    std::atomic<bool>& flag;
    ~ProgressFlag() { flag = false; }
};

}  // namespace

// The settings manager is held as a plain pointer and must outlive this object. Without a clock in
// the options the system clock is used.
HLXTrustRootsUpdater::HLXTrustRootsUpdater(SettingsManager* settingsManager, Options options)
    : settingsManager_(settingsManager),
      clock_(options.clock ? std::move(options.clock) : HLX::systemTaskClock()),
      urlOverride_(std::move(options.urlOverride)) {}

HLXTrustRootsUpdater::~HLXTrustRootsUpdater() {
    HLXLogLine(JV::LogLevel::Debug, "HLXTrustRootsUpdater::~HLXTrustRootsUpdater") << "~HLXTrustRootsUpdater";
}

// Integer division drops the fraction, so times are compared in whole seconds.
int64_t HLXTrustRootsUpdater::nowSeconds() const { return clock_->wallTicks() / HLX::kTicksPerSecond; }

// True only when a request was sent and answered with 200. False covers everything else, including
// a root that is already there, so it is not a sign of failure.
bool HLXTrustRootsUpdater::updateTrustRootsIfNeeded() {
    constexpr const char* tag = "HLXTrustRootsUpdater::updateTrustRootsIfNeeded";
    // Tested before the lock, so a call made during a running check returns at once instead of
    // waiting through the request. It also returns before ProgressFlag exists and so leaves the
    // other check's flag alone.
    if (checkInProgress_) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Checking already";
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    checkInProgress_ = true;
    // Declared after the lock and therefore destroyed first: the flag is cleared while the mutex
    // is still held.
    ProgressFlag clearOnExit{checkInProgress_};
    const std::string url = urlOverride_.empty() ? settingsManager_->ipsecTrustedRootsUpdateUrl() : urlOverride_;
    // The override changes only where the request goes. An empty URL in the settings turns the
    // update off even when an override is given.
    if (url.empty() || settingsManager_->ipsecTrustedRootsUpdateUrl().empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Trust roots update disabled";
        return false;
    }
    if (!isAllowedToTryRequest()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Not allowed to do yet";
        return false;
    }
    // Stored first: a present root, a missing one and a failed request all count as an attempt.
    settingsManager_->setLongLongValue(kAttemptTimeKey, nowSeconds());
    const std::string name = settingsManager_->ipsecServerCertRootCaFriendlyName();
    if (isCaAlreadyInSystemCertStore(name)) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Trust root already in cert store";
        return false;
    }
    return sendHttpsRequestToUrl(url);
}

bool HLXTrustRootsUpdater::isAllowedToTryRequest() {
    constexpr const char* tag = "HLXTrustRootsUpdater::isAllowedToTryRequest";
    const int64_t stored = settingsManager_->getLongLongValue(kAttemptTimeKey);
    // Zero stands for no attempt yet, so the first check goes ahead at once.
    if (stored == 0) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No stored refresh time, allow check";
        return true;
    }
    const int64_t diff = nowSeconds() - stored;
    HLXLogLine(JV::LogLevel::Debug, tag) << "Diff to previous check in secs:" << diff;
    // Exactly 3600 seconds is still too early; 3601 is enough. A negative difference, after the
    // clock was set back, is refused too.
    return diff > kMinimumGapSeconds;
}

bool HLXTrustRootsUpdater::isCaAlreadyInSystemCertStore(const std::string& name) {
    HLXLogLine(JV::LogLevel::Debug, "HLXTrustRootsUpdater::isCaAlreadyInSystemCertStore")
        << "Trying to search cert from system cert store:" << name;
    EkuMatchParams params;
    params.useRootStore = true;
    return HLXCertificateHelper::findMatchingCertificateInSystemCertStore(name, params);
}

bool HLXTrustRootsUpdater::sendHttpsRequestToUrl(const std::string& url) {
    constexpr const char* tag = "HLXTrustRootsUpdater::sendHttpsRequestToUrl";
    HLXLogLine(JV::LogLevel::Info, tag) << "Sending dummy HTTPS request to get trust roots updated";
    // Owns the request until the thread takes it over, so the early returns below do not leak it.
    HttpOwner owner{jv_https_create()};
    if (!owner.http) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not create jvhttp";
        return false;
    }
    jv_http_enable_system_ca(owner.http);
    const jv_error set = jv_http_set_url(owner.http, url.c_str());
    if (set != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to set url, err:" << static_cast<int>(set);
        return false;
    }
    jv_http_set_timeout(owner.http, kTimeoutSeconds, 0);
    // The library's time-out starts once the host's address is known, and a name server that
    // does not answer holds the lookup for the resolver's own time-outs (10 s by default). The
    // request runs on a thread of its own, which keeps the request object, so the connect waits
    // for it at most the time-out.
    auto outcome = std::make_shared<RequestOutcome>();
    // The outcome is captured by value as a shared pointer: after a time-out this function returns
    // while the thread may still be running, and the thread's copy keeps the mutex and fields
    // alive. It captures nothing of this object, which may be gone by then.
    std::thread([outcome, http = owner.http] {
        HttpOwner request{http};
        const jv_error performed = jv_http_perform(request.http);
        // The status is read only after a successful transfer and otherwise stays 0.
        const int status = performed == 0 ? jv_http_get_status_code(request.http) : 0;
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->performed = performed;
        outcome->status = status;
        outcome->done = true;
        outcome->changed.notify_all();
    }).detach();
    // The thread destroys the request now; without this line it would be destroyed a second time
    // when this function returns.
    owner.http = nullptr;
    std::unique_lock<std::mutex> lock(outcome->mutex);
    // The predicate covers a thread that finished before the wait began, as well as spurious
    // wake-ups. On a time-out the request is not cancelled; its late result is simply not read.
    if (!outcome->changed.wait_for(lock, std::chrono::seconds(kTimeoutSeconds), [&] { return outcome->done; })) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to start https req, err:" << kFullTransferTimeout;
        return false;
    }
    const jv_error performed = outcome->performed;
    if (performed != 0) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to start https req, err:" << static_cast<int>(performed);
        return false;
    }
    const int status = outcome->status;
    // Only 200 counts as completed; any other status, even another 2xx code, is logged and returns
    // false.
    if (status == 200) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Trust roots update completed";
        return true;
    }
    HLXLogLine(JV::LogLevel::Warning, tag) << "https get failed, status:" << status;
    return false;
}
