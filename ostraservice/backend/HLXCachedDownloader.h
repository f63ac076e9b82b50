#pragma once
// HLXCachedDownloader: fetches files (the site flags) for the agent, remembering per URL the
// server's ETag and an expiry ("dl_" + MD5 of the URL), so a fresh file is not fetched again
// and a stale one is revalidated with If-None-Match; failed downloads are retried on the
// scheduler with a doubling delay. Never writes the file: the bytes go to the observer.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/IProvisioningRequestSendHandler.h"
#include "ostraservice/backend/ProvisioningRequestQueue.h"
#include "ostraservice/core/AgentServiceInterfaces.h"

namespace Corvalt {
namespace HLX {
class HttpSession;
struct HttpSessionConfiguration;
}  // namespace HLX
}  // namespace Corvalt

// The agent's scheduler thread for everything; sendRequest may also run on the queue's
// delay-timer thread (it only logs and starts the request).
class HLXCachedDownloader : public IProvisioningRequestSendHandler, public IHLXCachedDownloader {
public:
    struct DownloadInfo {
        std::string id;
        std::string url;
        std::string filePath;
        int64_t networkRetryDelay = 0;  // seconds, last used after a transport failure
        int64_t otherRetryDelay = 0;    // seconds, last used after any other failure
    };

    // Failure reasons.
    static constexpr int32_t kReasonTransport = 2;
    static constexpr int32_t kReasonServer = 3;
    static constexpr int32_t kReasonClient = 4;
    static constexpr int32_t kReasonEmptyBody = 6;
    static constexpr int32_t kReasonOther = 7;

    // `clock` times the queue's duplicate window (the scheduler's clock in tests).
    HLXCachedDownloader(std::shared_ptr<HLX::TaskScheduler> scheduler, IHLXCachedDownloaderObserver* observer,
                        std::shared_ptr<HLX::TaskClock> clock = nullptr);
    // Removes its waiting retries before anything is freed.
    ~HLXCachedDownloader() override;
    HLXCachedDownloader(const HLXCachedDownloader&) = delete;
    HLXCachedDownloader& operator=(const HLXCachedDownloader&) = delete;

    // True when queued, answered from a fresh entry, or a retry of the same download waits.
    bool downloadFile(const std::string& id, const std::string& url, const std::string& userAgent,
                      const std::string& filePath, bool force) override;
    void sendRequest(std::shared_ptr<ProvisioningRequest> request) override;

    // "dl_" + 32 lower-case hex digits of the URL's MD5: the setting and the retry task name.
    static std::string settingNameOf(const std::string& url);
    // The reason of the last failure reported (the observer's interface does not carry it).
    int32_t lastFailureReason() const { return lastFailureReason_; }
    // Downloads sent and not yet ended (a waiting retry is not one).
    std::size_t activeDownloadCount() const { return activeDownloads_.size(); }

private:
    bool doDownloadFile(const std::shared_ptr<DownloadInfo>& info, const std::string& userAgent, bool force);
    bool initHttpsSession(const std::string& userAgent);
    bool getSavedDownloadInfo(const DownloadInfo& info, std::string& eTag, int64_t& expires) const;
    void saveDownloadInfo(const DownloadInfo& info, std::string eTag, int64_t expires) const;
    void handleDownloadSucceeded(const std::shared_ptr<DownloadInfo>& info, const std::vector<uint8_t>& body,
                                 const std::string& eTag, int64_t expires);
    void handleFailure(const std::shared_ptr<DownloadInfo>& info, int32_t error, int32_t httpStatus);
    void handleDownloadFailed(const std::shared_ptr<DownloadInfo>& info, int32_t reason);
    int64_t scheduleRetryForFailedDownload(const std::shared_ptr<DownloadInfo>& info, int32_t reason);
    std::list<std::shared_ptr<DownloadInfo>>::iterator findActive(const DownloadInfo& info);
    void removeActive(const DownloadInfo& info);
    int64_t nowSeconds() const;

    std::shared_ptr<HLX::TaskScheduler> scheduler_;
    std::shared_ptr<Corvalt::HLX::HttpSession> session_;
    std::shared_ptr<Corvalt::HLX::HttpSessionConfiguration> sessionConfiguration_;
    IHLXCachedDownloaderObserver* observer_;
    bool sessionInitialized_ = false;
    std::unique_ptr<ProvisioningRequestQueue> requestQueue_;
    std::string userAgent_;
    int64_t maxRetryDelaySecs_ = 7200;
    int64_t networkRetryDelaySecs_ = 60;
    int64_t otherRetryDelaySecs_ = 1800;
    std::list<std::shared_ptr<DownloadInfo>> activeDownloads_;
    int32_t lastFailureReason_ = 0;
    // Retry task name -> the download it will start again.
    std::map<std::string, std::shared_ptr<DownloadInfo>> waitingRetries_;
};
