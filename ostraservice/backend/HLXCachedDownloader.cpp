/*
 * Downloads files over HTTPS, remembers an ETag and expiry time for each URL in the settings, and
 * tries again after failures with growing delays. doDownloadFile answers from the saved expiry if
 * it can and otherwise queues a request, whose callbacks lead to handleDownloadSucceeded or
 * handleFailure. Success saves the new tag and expiry and passes the body to the observer, as
 * nothing is written to the file path here. Failure posts a scheduler task that enters
 * doDownloadFile again with the same DownloadInfo, which carries the retry delays from one attempt
 * to the next.
 */
#include "ostraservice/backend/HLXCachedDownloader.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/crypto/HLXCrypto.h"
#include "common/http/HttpSession.h"
#include "common/http/HttpTypes.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "common/tasks/HLXTask.h"
#include "ostraservice/backend/ProvisioningErrors.h"
#include "ostraservice/backend/ProvisioningRequest.h"

namespace {

constexpr int64_t kDefaultLifetimeSecs = 2592000;  // 30 days

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The order of the tests decides mixed cases. kNoNetwork with status 0 is a transport failure, but
// with 503 it is a server failure. kHttpError with 200 also counts as server, while with 404 it
// falls through to client.
int32_t reasonFor(int32_t error, int32_t httpStatus) {
    if ((error == ProvisioningErrors::kTlsFailure || error == ProvisioningErrors::kNoNetwork) && httpStatus < 400)
        return HLXCachedDownloader::kReasonTransport;
    if (httpStatus >= 500 || (error == ProvisioningErrors::kHttpError && httpStatus < 400))
        return HLXCachedDownloader::kReasonServer;
    if (httpStatus >= 400) return HLXCachedDownloader::kReasonClient;
    return HLXCachedDownloader::kReasonOther;
}

}  // namespace

// The queue gets this object as its sender, and a null clock is replaced by the system clock.
HLXCachedDownloader::HLXCachedDownloader(std::shared_ptr<HLX::TaskScheduler> scheduler,
                                         IHLXCachedDownloaderObserver* observer, std::shared_ptr<HLX::TaskClock> clock)
    : scheduler_(std::move(scheduler)),
      observer_(observer),
      requestQueue_(std::make_unique<ProvisioningRequestQueue>(this, clock ? clock : HLX::systemTaskClock())) {}

// Retry tasks capture this, so they are removed first. The queue is then emptied and destroyed
// before the session that its requests were built with is released.
HLXCachedDownloader::~HLXCachedDownloader() {
    HLXLogLine(JV::LogLevel::Debug, "HLXCachedDownloader::~HLXCachedDownloader") << "~HLXCachedDownloader";
    if (scheduler_) scheduler_->removeTasksOfOwner(this);
    requestQueue_->clear();
    requestQueue_.reset();
    activeDownloads_.clear();
    waitingRetries_.clear();
    session_.reset();
}

// One name serves as the settings key, the retry task's name and the key in waitingRetries_. It
// depends on the URL alone, so two files from the same URL share it.
std::string HLXCachedDownloader::settingNameOf(const std::string& url) {
    return "dl_" + HLXCrypto::makeMd5HashStr(url.data(), url.size());
}

// The scheduler's time is preferred, which keeps expiry checks on the same clock as the retries.
int64_t HLXCachedDownloader::nowSeconds() const {
    return (scheduler_ ? scheduler_->now() : HLX::systemTaskClock()->wallTicks()) / HLX::kTicksPerSecond;
}

bool HLXCachedDownloader::downloadFile(const std::string& id, const std::string& url, const std::string& userAgent,
                                       const std::string& filePath, bool force) {
    auto info = std::make_shared<DownloadInfo>();
    info->id = id;
    info->url = url;
    info->filePath = filePath;
    return doDownloadFile(info, userAgent, force);
}

std::list<std::shared_ptr<HLXCachedDownloader::DownloadInfo>>::iterator HLXCachedDownloader::findActive(
    const DownloadInfo& info) {
    return std::find_if(activeDownloads_.begin(), activeDownloads_.end(), [&](const std::shared_ptr<DownloadInfo>& held) {
        // A retry brings back the very object held, while a new downloadFile call brings a new
        // object with equal values; both have to match.
        return held.get() == &info || (held->url == info.url && held->filePath == info.filePath);
    });
}

void HLXCachedDownloader::removeActive(const DownloadInfo& info) {
    const auto found = findActive(info);
    // A missing entry is fine. An empty body relies on this, as handleDownloadSucceeded and then
    // handleDownloadFailed both remove the same download.
    if (found != activeDownloads_.end()) activeDownloads_.erase(found);
}

// Runs for new calls and for retries alike, and needs a scheduler. True means that the file is
// still fresh, a retry is already waiting or a request was queued; the outcome itself reaches the
// observer.
bool HLXCachedDownloader::doDownloadFile(const std::shared_ptr<DownloadInfo>& info, const std::string& userAgent,
                                         bool force) {
    constexpr const char* tag = "HLXCachedDownloader::doDownloadFile";
    HLXLogLine(JV::LogLevel::Debug, tag) << "download file from:" << info->url << ", user-agent:" << userAgent
                                         << ", save to path:" << info->filePath;
    if (!initHttpsSession(userAgent)) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to init HTTPS session";
        return false;
    }
    // Kept for the retry task, which has no agent of its own and uses the latest one given here.
    userAgent_ = userAgent;
    const std::string name = settingNameOf(info->url);
    if (scheduler_->containsTask(name)) {
        // Matched against the download the retry waits with (a failure left activeDownloads).
        const auto waiting = waitingRetries_.find(name);
        if (waiting != waitingRetries_.end() &&
            (waiting->second == info ||
             (waiting->second->url == info->url && waiting->second->filePath == info->filePath))) {
            HLXLogLine(JV::LogLevel::Info, tag) << "Already has delayed retry attempt waiting for same url";
            // The waiting retry will do the work, so nothing is queued now. This holds for a
            // forced call too, as force is looked at only further down.
            return true;
        }
        HLXLogLine(JV::LogLevel::Warning, tag)
            << "Already has delayed retry attempt waiting for same url but different file, cannot schedule new dl";
        return false;
    }
    std::string eTag;
    int64_t expires = 0;
    bool revalidate = false;
    // A forced download skips the saved entry, so it also goes out without If-None-Match. If
    // nothing usable is saved, expires stays 0 and a plain request follows.
    if (!force && getSavedDownloadInfo(*info, eTag, expires)) {
        const int64_t now = nowSeconds();
        if (expires > now) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Download file exists in:" << info->filePath
                                                 << ", and not yet expired, expires at:" << expires;
            // Freshness is judged by the saved expiry alone. The empty body tells the observer
            // that no new data was fetched.
            if (observer_) observer_->downloadCompleted(info->id, info->url, info->filePath, {});
            return true;
        }
        if (expires > 0) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Download file exists in:" << info->filePath
                                                 << ", but has expired at:" << expires;
            // Only an expired entry is revalidated: with expires 5000 and now 6000 the saved tag
            // is sent along, so that the server can answer 304 in place of the content.
            revalidate = true;
        }
    }
    if (findActive(*info) == activeDownloads_.end()) activeDownloads_.push_back(info);
    auto request = std::make_shared<ProvisioningRequest>(scheduler_, session_, info->url, userAgent,
                                                         SettingsManager::getAcceptLanguage(), std::string(),
                                                         std::string(), std::string());
    // 304 is an expected answer to a revalidation; it arrives through the failure callback, where
    // handleFailure treats it as a success.
    request->setQuietStatusCodes({304});
    // The request owns its callbacks, so a strong pointer to itself in one of them would keep it
    // alive for good.
    std::weak_ptr<ProvisioningRequest> weak = request;
    request->setSuccessCallback([this, info, weak](const std::vector<uint8_t>& body) {
        const auto held = weak.lock();
        // If the request is already gone, the empty tag and the expiry of 0 make saveDownloadInfo
        // use the default lifetime.
        handleDownloadSucceeded(info, body, held ? held->eTag() : std::string(), held ? held->expirationTime() : 0);
    });
    request->setFailureCallback([this, info](int32_t error, int32_t status) { handleFailure(info, error, status); });
    request->setHandleETag(true);
    request->setHandleExpiration(true);
    // getSavedDownloadInfo puts quotes around the tag, so a length of 2 means that the stored tag
    // was empty and there is nothing to compare.
    if (revalidate && eTag.size() > 2) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Using ETag:" << eTag;
        request->setHeader("If-None-Match", eTag);
    }
    const bool queued = requestQueue_->queueRequest(request, false, nullptr);
    HLXLogLine(JV::LogLevel::Debug, tag) << "Download request queued:" << yesNo(queued);
    if (!queued) removeActive(*info);
    return queued;
}

void HLXCachedDownloader::sendRequest(std::shared_ptr<ProvisioningRequest> request) {
    HLXLogLine(JV::LogLevel::Debug, "HLXCachedDownloader::sendRequest") << "download starting from url:" << request->url();
    request->setFinishedCallback([this](const std::string& url, bool success) {
        // The queue moves on only if the finished URL is that of its current request; a late
        // report from another request must not push the current one out.
        const std::shared_ptr<ProvisioningRequest> current = requestQueue_->currentRequest();
        if (current && current->url() == url)
            requestQueue_->processNextRequest(success);
        else
            HLXLogLine(JV::LogLevel::Warning, "HLXCachedDownloader::sendRequest") << "finished request is not current: " << url;
    });
    request->send();
}

void HLXCachedDownloader::handleFailure(const std::shared_ptr<DownloadInfo>& info, int32_t error, int32_t httpStatus) {
    constexpr const char* tag = "HLXCachedDownloader::handleFailure";
    if (httpStatus == 304) {
        HLXLogLine(JV::LogLevel::Info, tag) << "Content not changed at server for url:" << info->url;
        // Revalidated: done like a success, so no stale entry blocks a later call.
        removeActive(*info);
        // With both delays at zero, the next failure starts again from the first delay.
        info->networkRetryDelay = 0;
        info->otherRetryDelay = 0;
        if (observer_) observer_->downloadCompleted(info->id, info->url, info->filePath, {});
        return;
    }
    HLXLogLine(JV::LogLevel::Warning, tag) << "Download failed for url:" << info->url << ", err:" << error
                                           << ", http response:" << httpStatus;
    handleDownloadFailed(info, reasonFor(error, httpStatus));
}

void HLXCachedDownloader::handleDownloadSucceeded(const std::shared_ptr<DownloadInfo>& info,
                                                  const std::vector<uint8_t>& body, const std::string& eTag,
                                                  int64_t expires) {
    constexpr const char* tag = "HLXCachedDownloader::handleDownloadSucceeded";
    removeActive(*info);
    info->networkRetryDelay = 0;
    info->otherRetryDelay = 0;
    if (body.empty()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "No data to save from url:" << info->url;
        // An empty body takes the failure path before saveDownloadInfo is reached, so the saved
        // tag and expiry stay as they were.
        handleDownloadFailed(info, kReasonEmptyBody);
        return;
    }
    HLXLogLine(JV::LogLevel::Info, tag) << "saving data from url:" << info->url << ", size of data:" << body.size();
    saveDownloadInfo(*info, eTag, expires);
    if (observer_) observer_->downloadCompleted(info->id, info->url, info->filePath, body);
}

void HLXCachedDownloader::handleDownloadFailed(const std::shared_ptr<DownloadInfo>& info, int32_t reason) {
    constexpr const char* tag = "HLXCachedDownloader::handleDownloadFailed";
    HLXLogLine(JV::LogLevel::Info, tag) << "failed url:" << info->url << ", reason:" << reason;
    removeActive(*info);
    // The retry is scheduled before the observer is called, because the observer is told whether
    // one is coming.
    const int64_t delay = scheduleRetryForFailedDownload(info, reason);
    if (delay <= 0) HLXLogLine(JV::LogLevel::Warning, tag) << "Failed to schedule download retry";
    lastFailureReason_ = reason;
    if (observer_) observer_->downloadFailed(info->id, info->url, info->filePath, delay > 0);
}

int64_t HLXCachedDownloader::scheduleRetryForFailedDownload(const std::shared_ptr<DownloadInfo>& info,
                                                           int32_t reason) {
    // A reference, so the doubled delay stays in the DownloadInfo for the next attempt. Transport
    // failures and the other kinds grow separately.
    int64_t& held = reason == kReasonTransport ? info->networkRetryDelay : info->otherRetryDelay;
    const int64_t first = reason == kReasonTransport ? networkRetryDelaySecs_ : otherRetryDelaySecs_;
    // With a first delay of 60 and a maximum of 200, the waits are 60, 120, 200 and 200 again.
    held = held == 0 ? first : std::min(held * 2, maxRetryDelaySecs_);
    // The first delay was stored without a limit, so it is capped here: 300 with a maximum of 200
    // waits 200.
    const int64_t delay = std::min(held, maxRetryDelaySecs_);
    HLXLogLine(JV::LogLevel::Info, "HLXCachedDownloader::scheduleRetryForFailedDownload")
        << "Scheduling retry for download url:" << info->url << ", in secs:" << delay;
    const std::string name = settingNameOf(info->url);
    // Stored under the task's name, so that doDownloadFile can tell which file the waiting retry
    // is for.
    waitingRetries_[name] = info;
    scheduler_->postTaskReplacing(std::make_unique<HLX::UniqueFuncTask>(
                                      name,
                                      [this, info, name] {
                                          HLXLogLine(JV::LogLevel::Info, "HLXCachedDownloader") << "Doing download retry";
                                          // The entry goes before the new attempt starts, since a
                                          // further failure stores its own under the same name.
                                          waitingRetries_.erase(name);
                                          doDownloadFile(info, userAgent_, false);
                                      },
                                      this),
                                  delay * 1000, 0);
    return delay;
}

// The tag is taken by value because the quotes at its ends are trimmed here: "abc" in quotes is
// stored as plain abc.
void HLXCachedDownloader::saveDownloadInfo(const DownloadInfo& info, std::string eTag, int64_t expires) const {
    constexpr const char* tag = "HLXCachedDownloader::saveDownloadInfo";
    while (!eTag.empty() && eTag.front() == '"') eTag.erase(0, 1);
    while (!eTag.empty() && eTag.back() == '"') eTag.pop_back();
    // Without a usable expiry the entry lasts 30 days: at 1000000 it is set to 3592000.
    if (expires <= 0) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "Use default expiration";
        expires = nowSeconds() + kDefaultLifetimeSecs;
    }
    HLXLogLine(JV::LogLevel::Debug, tag) << "Save dl info for url:" << info.url << ", etag:" << eTag
                                         << ", expires:" << expires;
    // The ordered type keeps etag before expires in the saved text.
    nlohmann::ordered_json value;
    value["etag"] = eTag;
    value["expires"] = expires;
    SettingsManager::instance().setStringValue(settingNameOf(info.url), value.dump());
}

// The outputs are written only once everything has been checked, so on false the caller's starting
// values still stand.
bool HLXCachedDownloader::getSavedDownloadInfo(const DownloadInfo& info, std::string& eTag, int64_t& expires) const {
    constexpr const char* tag = "HLXCachedDownloader::getSavedDownloadInfo";
    const std::string text = SettingsManager::instance().getStringValue(settingNameOf(info.url));
    if (text.empty()) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "No saved download info for url:" << info.url;
        return false;
    }
    // With exceptions turned off, broken text gives a discarded value, which is tested next.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not parse saved info for url:" << info.url << ", ex:" << "not JSON";
        return false;
    }
    if (!value.is_object()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Saved info not valid json object";
        return false;
    }
    const auto tagValue = value.find("etag");
    const auto expiresValue = value.find("expires");
    if (tagValue == value.end() || !tagValue->is_string() || expiresValue == value.end() || !expiresValue->is_number()) {
        HLXLogLine(JV::LogLevel::Warning, tag) << "Could not parse saved info for url:" << info.url
                                               << ", ex:" << "missing or mistyped member";
        return false;
    }
    // The quotes trimmed on saving are put back, as If-None-Match needs them: abc becomes five
    // characters long.
    eTag = "\"" + tagValue->get<std::string>() + "\"";
    // A number saved in floating form is accepted as well and loses its fraction: 1500.7 becomes
    // 1500.
    expires = expiresValue->is_number_float() ? static_cast<int64_t>(expiresValue->get<double>())
                                              : expiresValue->get<int64_t>();
    return true;
}

// The session is built once, with the first caller's agent as its header; later agents travel with
// their own requests. After a failure the flag stays false, so the next call builds a new session
// and tries again.
bool HLXCachedDownloader::initHttpsSession(const std::string& userAgent) {
    if (sessionInitialized_) return true;
    session_ = std::make_shared<Corvalt::HLX::HttpSession>();
    sessionConfiguration_ = std::make_shared<Corvalt::HLX::HttpSessionConfiguration>();
    sessionConfiguration_->setHeader("User-Agent", userAgent);
    const std::string cas = SettingsManager::instance().getCas();
    if (cas.empty()) {
        HLXLogLine(JV::LogLevel::Warning, "HLXCachedDownloader::initHttpsSession") << "CAs missing";
        return false;
    }
    sessionInitialized_ = session_->init(sessionConfiguration_, cas);
    return sessionInitialized_;
}
