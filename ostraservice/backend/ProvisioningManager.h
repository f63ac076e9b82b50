#pragma once
// ProvisioningManager: the service's client of the backend's provisioning API. It owns the
// HTTPS session and the request queue, the set-up sequence (beginSetup at service start,
// finalizeSetup with the GUI's first data, updateSetup afterwards), the road every backend
// call takes (URLs on the API base or the in-tunnel gateway, transaction ids, the queue,
// common reply checks) and the configuration transfers, and reports every result to the
// agent through IProvisioningManagerObserver.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/tasks/HLXTaskClock.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "ostraservice/backend/IProvisioningManagerConfigRequestSender.h"
#include "ostraservice/backend/IProvisioningRequestSendHandler.h"
#include "ostraservice/backend/ProvisioningRequest.h"
#include "ostraservice/backend/ProvisioningRequestQueue.h"
#include "ostraservice/backend/ProtectionLog.h"

class HLXBackendConfigHandler;
class HLXCertificate;
class HLXProvisioningManagerPrivate;
class IHLXServiceStateProvider;
class IProvisioningManagerObserver;
class SettingsManager;

// The request kinds the observer hears of.
enum ProvisioningRequestKind : int32_t {
    kRequestKindCredentials = 1,
    kRequestKindClientStatus = 2,
    kRequestKindConfiguration = 3,
    kRequestKindProtectionLogConfig = 5,
    kRequestKindProtectionLogData = 6,
};

// What the GUI sends with its initial and configuration requests.
struct ProvisioningSetupData {
    std::string clientUserAgent;
    std::string language;
    std::string backendUrl;      // may be empty
    std::string caCertificates;  // PEM, may be empty
    bool requestCredentials = false;
};

// Agent's thread (the scheduler's) for everything but sendRequest, which the queue's delay
// timer may call from its own thread.
class ProvisioningManager : public IProvisioningRequestSendHandler, public IProvisioningManagerConfigRequestSender {
public:
    using SuccessCallback = ProvisioningRequest::SuccessCallback;
    using FailureCallback = ProvisioningRequest::FailureCallback;

    // What a deployment fixes and tests replace: the time source (also the queue's) and the
    // in-tunnel gateway base (empty: the configured "https://<address>:1443").
    struct Options {
        std::shared_ptr<HLX::TaskClock> clock;
        std::string gatewayBase;
    };

    ProvisioningManager(IHLXServiceStateProvider* stateProvider, IProvisioningManagerObserver* observer,
                        std::shared_ptr<HLX::TaskScheduler> scheduler, Options options = Options());
    // Removes the manager's tasks (waiting for a running one) before anything is freed.
    ~ProvisioningManager() override;
    ProvisioningManager(const ProvisioningManager&) = delete;
    ProvisioningManager& operator=(const ProvisioningManager&) = delete;

    // ---- set-up
    bool beginSetup();
    // 0, 106 (no device identifier) or 136 (HTTPS session not set up).
    int32_t finalizeSetup(const ProvisioningSetupData& setup);
    // 0, or 136 before finalizeSetup or when the session cannot be reconfigured.
    int32_t updateSetup(const ProvisioningSetupData& setup);

    // ---- queries
    bool isSetupFinalized() const { return setupFinalized_; }
    bool hasCredentials() const { return credentialsState_ == 2; }
    int32_t credentialsState() const { return credentialsState_; }
    bool hasSiteList() const { return !sites_.empty(); }
    bool offersNoSites() const { return offersNoSites_; }
    const HLXSiteConfigList& getSites() const { return sites_; }
    const HLXSiteGroupList& getSiteGroups() const { return siteGroups_; }
    // A default-constructed record when no site has that id.
    HLXSiteConfigPriv getSiteConfig(const std::string& siteId) const;
    std::string getUserAgent();
    HLXBackendConfigHandler& backendConfigHandler();
    bool isIpSecSupported() const;
    bool isOpenVpnTcpOnlySupported() const { return !backendTcpOnlyDisabled_; }
    std::string ipSecCertificateInfo() const { return ipSecCertificateInfo_; }

    // ---- credentials
    // Logs the new state (debug) when it changes.
    void setCredentialsState(int32_t state);
    // Loads client.key and client.crt into the session; true when the session uses them.
    bool setupClientCertificate();
    // Queues the credentials request when none is held or under way; false when the key pair
    // could not be made or the request could not be queued.
    bool createCredentialsRequest();
    void receivedCredentials(const std::vector<uint8_t>& body);
    void errorReceivingCredentials(int32_t error, int32_t httpStatus);
    // A new RSA 2048 key: the private key stored as client.key (or clientRenewal.key), the
    // SPKI PEM of the public key out.
    bool generateRsaKey(std::string& publicKey, bool renewal);
    void encryptPrivateKey(const std::string& tempPath, const std::string& keyPath);
    bool saveClientCertificate(const std::string& pem);
    // The path of a file of the credentials folder; empty without a folder.
    std::string credentialFilePath(const std::string& name) const;

    // ---- the request road
    // Sets the callbacks given and a transaction id, then queues; a refused request fails at
    // once with 122 through `onFailure`. True when queued.
    bool enqueueRequest(const std::shared_ptr<ProvisioningRequest>& request, SuccessCallback onSuccess,
                        FailureCallback onFailure, bool force,
                        std::shared_ptr<ProvisioningRequestExponentialBackoffFilter> filter);
    void addTransactionId(ProvisioningRequest& request);
    // The queue hands over a request that may go: a gateway request goes to the API base
    // when the tunnel is not up.
    void sendRequest(std::shared_ptr<ProvisioningRequest> request) override;
    // Advances the queue only when `url` is its current request's.
    void replyFinished(const std::string& url, bool success);
    std::string apiUrl(const std::string& path) const;
    // On the gateway while the tunnel is connected, else on the API base.
    std::string tunnelAwareUrl(const std::string& path) const;
    std::string gatewayBase() const { return gatewayBase_; }
    // A request with the manager's session, user agent and language.
    std::shared_ptr<ProvisioningRequest> createRequest(const std::string& url, const std::string& body,
                                                       const std::string& hashSalt = std::string(),
                                                       const std::string& hashText = std::string());

    // ---- configuration transfers
    bool downloadConfig(bool force) override;
    bool uploadConfig(const std::string& body, const std::string& revision) override;
    void receivedConfig(const std::vector<uint8_t>& body);
    void configUploadCompleted(const std::vector<uint8_t>& body);
    void errorReceivingConfig(int32_t error, int32_t httpStatus);
    bool handleConfigReply(const std::vector<uint8_t>& body, bool upload);
    // Evaluates a configuration reply (message of the day, switches, sites); true when the
    // site list is not empty afterwards.
    bool loadConfig(const nlohmann::json& json, bool applyNearestSite);
    // Sites, groups, default and nearest site from a reply; a reply whose lists do not parse
    // changes nothing and gives false.
    bool updateSitesFromConfig(const nlohmann::json& json, bool applyNearestSite);

    // ---- client status, health check, backend clock
    bool createStatusRequest(const std::string& userId, bool retry);
    void receivedClientStatus(const std::vector<uint8_t>& body, const std::string& userId);
    void errorReceivingClientStatus(const std::string& userId, int32_t error, int32_t httpStatus);
    // Straight to the gateway, past the queue; one at a time, only with credentials.
    bool sendConnectionHealthCheckRequest();
    // 0 until a backend time was received.
    int64_t getComputedBackendNow();
    void updateBackendNow(int64_t serverNow);
    int64_t protectionLogNow();
    static constexpr int32_t kHealthCheckTimeoutMs = 5000;
    bool isHealthCheckActive() const;
    // The health request's callbacks; `url` is the one the reply belongs to.
    void healthCheckReply(const std::vector<uint8_t>& body, const std::string& url);
    void healthCheckFailed(int32_t error, int32_t httpStatus);

    // ---- IPsec identity
    // The extended key usage the backend puts into the IPsec identities it issues (the
    // client certificate usage; the no-API usage of the EAP profile is its sibling ending in 1).
    static constexpr const char* kIpSecEkuIdentifier = "2.25.305235222798127859911212104206060931066.81.1.1.1.2";
    // Asks the backend for the identity unless IPsec is off, one is known or in the store.
    void requestIpSecCertificateIfNeeded();
    // True when a request is in flight afterwards (also one that already was).
    bool createIpSecCertificateRequest();
    void receivedIpsecCertResponse(const std::vector<uint8_t>& body);
    void errorReceivingIpSecCert(int32_t error, int32_t httpStatus);
    // Looks the identity up in the "MY" store (CN of client.crt, the identifier above); true
    // when found, `ipSecCertificateInfo` then holding the matched usage.
    bool updateIpSecCertificateInfo();

    // ---- protection log (the GUI's wishes through the agent; answers through the observer)
    // Switch on or off, or delete (`erase`); a switch-on while on becomes off, then on.
    void createProtectionLogConfigRequest(const ProtectionLog::ClientInfo& client, bool enable, bool restart,
                                          bool erase);
    void receivedProtectionLogConfig(const std::vector<uint8_t>& body, bool enable, bool restart, bool erase);
    void errorProtectionLogConfig(int32_t error, int32_t httpStatus);
    void createProtectionLogRequest(const ProtectionLog::ClientInfo& client, bool force);
    void receivedProtectionLogData(const std::vector<uint8_t>& body);
    void errorProtectionLogData(int32_t error, int32_t httpStatus);
    // The first call restores the log from the settings.
    void getProtectionLogStatus(const ProtectionLog::ClientInfo& client, bool forced);
    void clearProtectionLogData(const ProtectionLog::ClientInfo& client);
    void clearExpiredProtectionLogData();
    void stopCurrentProtectionLog();
    // On tunnel state changes: a switch wish made while connecting is sent again once connected.
    void handleConnectionStateChange();
    bool isProtectionLogEnabled() const;
    ProtectionLog& protectionLog();

    // ---- certificate renewal
    // Renews the stored certificate once past half its validity (by the backend's clock).
    bool checkCertRenewal();
    bool checkCertRenewal(const HLXCertificate& certificate);
    bool doCertRenewal();
    void receivedRenewedCredentials(const std::vector<uint8_t>& body);
    void errorInCredentialsRenewal(int32_t error, int32_t httpStatus);
    // Swaps the renewal key in with the new certificate; the old key comes back on failure.
    bool handleRenewedCertificate(const std::string& pem);

    ProvisioningRequestQueue& requestQueue() { return requestQueue_; }

private:
    friend class HLXProvisioningManagerPrivate;
    // At start: the stored key must belong to the stored certificate; a backup of an
    // interrupted key swap that does is put back. False when no usable pair remains.
    bool restoreMatchingKeyPair();
    // Either answer may be left out (null).
    void answerProtectionLog(const ProtectionLog::ClientInfo& client, const std::string* config,
                             const std::string* data);

    ProvisioningRequestQueue requestQueue_;
    std::shared_ptr<ProvisioningRequest> currentHealthRequest_;
    SettingsManager* settings_;
    HLXSiteConfigList sites_;
    HLXSiteGroupList siteGroups_;
    // The last configuration replaced both lists, the sites with an empty one: the backend
    // offers no sites, which is its answer and not a failed download.
    bool offersNoSites_ = false;
    // The last configuration evaluated brought both lists of its own: only such a reply is
    // one the next start can take its sites from.
    bool replyListsTaken_ = false;
    bool setupFinalized_ = false;
    int32_t credentialsState_ = 0;
    int64_t clockStart_;
    bool protectionLogDataPending_ = false;
    std::string ipSecCertificateInfo_;
    bool backendIpSecDisabled_ = false;
    bool backendTcpOnlyDisabled_ = false;
    int32_t statusRetryCount_ = 2;
    int32_t statusRetryDelayMs_ = 10000;
    std::shared_ptr<HLX::TaskClock> clock_;
    std::string gatewayBase_;
    std::unique_ptr<HLXProvisioningManagerPrivate> privatePart_;
};
