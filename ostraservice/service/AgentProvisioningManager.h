#pragma once
// The backend client as the agent sees it: IHLXProvisioningManager over the service's
// ProvisioningManager, which it owns. The agent's set-up record becomes the manager's, the
// configuration hooks go to the manager's configuration handler.
// Threads: the agent's scheduler thread, as the manager itself.
#include <memory>

#include "ostraservice/backend/ProvisioningManager.h"
#include "ostraservice/core/AgentServiceInterfaces.h"

class AgentProvisioningManager : public IHLXProvisioningManager {
public:
    explicit AgentProvisioningManager(std::unique_ptr<ProvisioningManager> manager);

    ProvisioningManager& manager() { return *manager_; }

    bool isOpenVpnTcpOnlySupported() override;
    bool isIpSecSupported() override;
    bool isSetupFinalized() override;
    OstraError finalizeSetup(const UiInitData& data) override;
    OstraError updateSetup(const UiInitData& data) override;
    bool hasSiteList() override;
    bool offersNoSites() override;
    HLXSiteConfigList getSites() override;
    HLXSiteGroupList getSiteGroups() override;
    bool beginSetup() override;
    bool hasClientCredentials() override;
    void handleConnectionStateChange(OstraVpnState state) override;
    HLXSiteConfigPriv getSiteConfig(const std::string& siteId) override;
    std::string ipSecCertificateInfo() override;
    bool createStatusRequest(const std::string& requestId, bool withRetries) override;
    void sendConnectionHealthCheckRequest() override;
    bool isProtectionLogEnabled() override;
    void stopCurrentProtectionLog() override;
    void vpnConnected() override;
    void checkCertRenewal() override;
    void uiInitialized() override;
    void trackingProtectionChanged() override;
    void browsingProtectionChanged() override;
    std::string getUserAgent() override;
    void createProtectionLogConfigRequest(const std::string& accountId, const std::string& accountDigest, bool enable,
                                          bool deleteLog, bool next) override;
    void getProtectionLogStatus(const std::string& accountId, const std::string& accountDigest, bool forced) override;
    void clearProtectionLogData(const std::string& accountId, const std::string& accountDigest) override;
    void clearExpiredProtectionLogData() override;
    void createProtectionLogRequest(const std::string& accountId, const std::string& accountDigest) override;
    bool createCredentialsRequest() override;
    void languageChanged() override;
    void credentialsRequestCompleted() override;
    void refreshIfNeeded() override;

    // The GUI's set-up record in the manager's form.
    static ProvisioningSetupData setupDataOf(const UiInitData& data);

private:
    std::unique_ptr<ProvisioningManager> manager_;
};
