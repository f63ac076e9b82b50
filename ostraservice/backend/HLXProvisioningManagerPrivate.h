#pragma once
// The provisioning manager's private part: the HTTPS session with its configuration, the
// user agent, the backend configuration handler, the transaction-id generator and the
// credentials back-off, with the set-up steps and reply checks that work on them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/http/HttpSession.h"
#include "common/http/HttpTypes.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/HLXBackendConfigHandler.h"
#include "ostraservice/backend/HLXSiteListHelper.h"
#include "ostraservice/backend/ProtectionLog.h"
#include "ostraservice/backend/ProvisioningRequestExponentialBackoffFilter.h"

class IHLXServiceStateProvider;
class IProvisioningManagerObserver;
class ProvisioningManager;

// Agent's thread, like its owner; the API base is read from any thread.
class HLXProvisioningManagerPrivate {
public:
    static constexpr int64_t kCredentialsBackoffInitialMs = 8000;
    static constexpr int64_t kCredentialsBackoffMaxMs = 14400000;

    HLXProvisioningManagerPrivate(ProvisioningManager* owner, IHLXServiceStateProvider* stateProvider,
                                  IProvisioningManagerObserver* observer,
                                  std::shared_ptr<HLX::TaskScheduler> scheduler,
                                  std::shared_ptr<HLX::TaskClock> clock);
    virtual ~HLXProvisioningManagerPrivate();

    // ---- the process-wide API base ("https://host[:port]"), empty until the session is set up
    static std::string apiBase();
    static void setApiBase(const std::string& base);
    // "https://" and a host (name, IPv4 or [IPv6]) with an optional port, then nothing or a path.
    static bool isHttpsBaseUrl(const std::string& address);

    // ---- set-up steps
    bool doHttpsAndApiAddressInit();
    // Stores a changed URL and CA set; false when a store failed or the URL was refused.
    bool updateBackendUrlAndCaCerts(const std::string& url, const std::string& cas, bool& changed);
    bool updateLanguage(const std::string& language);
    bool updateUserAgentFromSetup(const std::string& clientUserAgent);
    bool setUserAgent(const std::string& text);
    std::string userAgent();

    // ---- replies
    static std::shared_ptr<nlohmann::json> getConfigAsJson(const std::vector<uint8_t>& bytes);
    bool verifyIfServerResponseContainsFailWithMessage(const nlohmann::json& json);
    void showMessageOfTheDayIfNeeded(const nlohmann::json& json);
    static void logProvisioningError(const std::string& text, int32_t error, int32_t httpStatus);
    // "client_credentials"."cert" of a credentials or renewal reply; empty when absent.
    static std::string certificateOf(const nlohmann::json& json);
    // "MOTD_" + the id without characters outside [a-zA-Z0-9_-].
    static std::string messageOfTheDayKey(const std::string& id);

    // "0000-" + 16 of [0-9a-z].
    std::string nextTransactionId();

    std::string userAgentText;
    ProvisioningManager* owner;
    IHLXServiceStateProvider* stateProvider;
    IProvisioningManagerObserver* observer;
    std::shared_ptr<HLX::TaskScheduler> scheduler;
    int32_t protectionLogConfigGeneration = 0;
    ProtectionLog protectionLog;
    // A switch wish made while the tunnel was connecting, sent again once it is connected.
    ProtectionLog::ClientInfo pendingProtectionLogClient;
    bool pendingProtectionLogEnable = false;
    HLXBackendConfigHandler backendConfigHandler;
    HLXSiteListHelper siteListHelper;
    std::shared_ptr<Corvalt::HLX::HttpSession> httpSession;
    std::shared_ptr<Corvalt::HLX::HttpSessionConfiguration> sessionConfiguration;
    bool ipSecRequestOngoing = false;
    bool healthCheckActive = false;
    bool httpsSetupPending = false;
    std::mt19937 randomEngine;
    std::shared_ptr<ProvisioningRequestExponentialBackoffFilter> credentialsBackoff;
};
