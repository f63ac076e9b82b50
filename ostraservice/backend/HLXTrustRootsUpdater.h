#pragma once
// HLXTrustRootsUpdater: gets the machine's trusted roots refreshed when the IPsec gateway's
// root is missing from the "ROOT" store, by one HTTPS GET (system roots) to an address that
// chains to it; at most once an hour, never when the refresh is switched off.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/tasks/HLXTaskClock.h"

class SettingsManager;

// Any thread; a second caller while a check runs returns false at once.
class HLXTrustRootsUpdater {
public:
    // What tests replace: the time source and the refresh address (empty: the settings').
    struct Options {
        std::shared_ptr<HLX::TaskClock> clock;
        std::string urlOverride;
    };

    explicit HLXTrustRootsUpdater(SettingsManager* settingsManager, Options options = Options());
    virtual ~HLXTrustRootsUpdater();

    // True only when the refresh request went out and was answered with 200.
    bool updateTrustRootsIfNeeded();
    // The hourly gate on "CertStoreRefreshAttemptTime".
    bool isAllowedToTryRequest();
    bool isCaAlreadyInSystemCertStore(const std::string& name);
    // One GET with the system's roots, 6 s time-out; true for status 200.
    bool sendHttpsRequestToUrl(const std::string& url);

private:
    int64_t nowSeconds() const;

    SettingsManager* settingsManager_;
    std::recursive_mutex mutex_;
    std::atomic<bool> checkInProgress_{false};
    std::shared_ptr<HLX::TaskClock> clock_;
    std::string urlOverride_;
};
