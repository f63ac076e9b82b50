#pragma once
// HLXBackendConfigHandler: decides when the backend configuration is downloaded (at most
// hourly unless forced) and when the client's own settings are uploaded (an unconfirmed
// revision, or a day since the last upload), builds the upload body and stores what the
// transfers bring back. It does no HTTP itself: the provisioning manager does the sending.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/tasks/HLXTaskClock.h"
#include "common/tasks/HLXTaskScheduler.h"
#include "ostraservice/backend/IProvisioningManagerConfigRequestSender.h"

class IHLXServiceStateProvider;

// Agent's thread (the scheduler's) only, the toggle task included.
class HLXBackendConfigHandler {
public:
    static constexpr int64_t kDownloadIntervalSecs = 3600;
    static constexpr int64_t kUploadIntervalSecs = 86400;
    static constexpr int64_t kSettingsToggleDelayMs = 2000;
    static constexpr const char* kSettingsToggleTaskName = "settingstogglefilter";

    // None is owned; "now" is read from `clock`.
    HLXBackendConfigHandler(IProvisioningManagerConfigRequestSender* configRequestSender,
                            IHLXServiceStateProvider* serviceState, std::shared_ptr<HLX::TaskScheduler> scheduler,
                            std::shared_ptr<HLX::TaskClock> clock = HLX::systemTaskClock());
    // Removes the toggle task first.
    virtual ~HLXBackendConfigHandler();
    HLXBackendConfigHandler(const HLXBackendConfigHandler&) = delete;
    HLXBackendConfigHandler& operator=(const HLXBackendConfigHandler&) = delete;

    // ---- event hooks
    bool browsingProtectionChanged();
    bool trackingProtectionChanged();
    bool credentialsRequestCompleted();
    bool languageChanged();
    bool userAgentChanged();
    bool refreshIfNeeded();
    bool uiInitialized();
    bool vpnConnected();
    void handleConfigDownloadCompleted(const std::vector<uint8_t>& body);
    void handleConfigUploadCompleted(const std::string& revision);

    // ---- core operations
    bool downloadConfigIfNeeded(bool force);
    bool updateServerConfig(const std::string& revision, bool forceDownload);
    bool updateServerConfigIfNeeded();
    void completeUserInitiatedSettingsToggle();

    // The upload body for `revision` from the current settings (compact, keys ascending).
    static std::string buildUploadBody(const std::string& revision);
    // "on"/"off" for an enabled feature's mode 1/2, "" for any other mode, "off" when off.
    static std::string httpsModeText(int32_t mode, bool featureEnabled);

    // The backend's clock as the provisioning manager keeps it (seconds since 1970).
    int64_t backendTime() const { return backendTime_; }
    void setBackendTime(int64_t seconds) { backendTime_ = seconds; }

private:
    int64_t nowSecs() const;
    bool postSettingsToggle(const char* tag);

    IProvisioningManagerConfigRequestSender* configRequestSender_;
    IHLXServiceStateProvider* serviceState_;
    std::shared_ptr<HLX::TaskScheduler> scheduler_;
    std::shared_ptr<HLX::TaskClock> clock_;
    int64_t backendTime_ = 0;
};
