#include "ostraservice/core/inert/InertAgentServices.h"

#include "common/logging/HLXLogLine.h"
#include "ostraservice/core/IHLXIpcServerObserver.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"

namespace {

constexpr const char* kTag = "InertAgentServices";

void say(const char* what) { HLXLogLine(JV::LogLevel::Info, kTag) << what; }

class InertProvisioningManager : public IHLXProvisioningManager {
public:
    bool isOpenVpnTcpOnlySupported() override { return false; }
    bool isIpSecSupported() override { return false; }
    bool isSetupFinalized() override { return false; }
    OstraError finalizeSetup(const UiInitData&) override {
        say("no backend client in this build: set-up not finalized");
        return 105;
    }
    OstraError updateSetup(const UiInitData&) override { return 136; }
    bool hasSiteList() override { return false; }
    bool offersNoSites() override { return false; }
    HLXSiteConfigList getSites() override { return {}; }
    HLXSiteGroupList getSiteGroups() override { return {}; }
    bool beginSetup() override {
        say("no backend client in this build: no sites, no credentials");
        return true;
    }
    bool hasClientCredentials() override { return false; }
    void handleConnectionStateChange(OstraVpnState) override {}
    HLXSiteConfigPriv getSiteConfig(const std::string&) override { return {}; }
    std::string ipSecCertificateInfo() override { return {}; }
    bool createStatusRequest(const std::string&, bool) override { return false; }
    void sendConnectionHealthCheckRequest() override {}
    bool isProtectionLogEnabled() override { return false; }
    void stopCurrentProtectionLog() override {}
    void vpnConnected() override {}
    void checkCertRenewal() override {}
    void uiInitialized() override {}
    void trackingProtectionChanged() override {}
    void browsingProtectionChanged() override {}
    std::string getUserAgent() override { return {}; }
    void createProtectionLogConfigRequest(const std::string&, const std::string&, bool, bool, bool) override {}
    void getProtectionLogStatus(const std::string&, const std::string&, bool) override {}
    void clearProtectionLogData(const std::string&, const std::string&) override {}
    void clearExpiredProtectionLogData() override {}
    void createProtectionLogRequest(const std::string&, const std::string&) override {}
    bool createCredentialsRequest() override {
        say("no backend client in this build: no credentials request");
        return false;
    }
    void languageChanged() override {}
    void credentialsRequestCompleted() override {}
    void refreshIfNeeded() override {}
};

class InertDnsHelper : public IHLXDnsHelper {
public:
    void initialize() override { say("DNS left untouched in this build"); }
    void enableMetricBasedDnsLeakPrevention() override {}
    void changeDnsSettings(const std::string&) override { say("DNS left untouched in this build"); }
    bool restoreDnsSettings() override { return false; }
};

class InertKillswitchHandler : public IHLXKillswitchHandler {
public:
    void startBlockingIfNeeded(bool) override { say("no traffic blocked in this build"); }
    void removeBlockIfNotNeeded() override {}
    bool setLoweredProtectionEnabled(bool enabled) override {
        const bool changed = lowered_ != enabled;
        lowered_ = enabled;
        return changed;
    }
    bool isLoweredProtectionEnabled() override { return lowered_; }
    void setConnectingFromOffState(bool) override {}
    void resetAutoRetryAttempts() override {}
    bool canAutoRetry() override { return false; }
    int autoRetryAttempts() const override { return 0; }
    int64_t recordAutoRetryAttempt() override { return 0; }
    void handleConnectedStateBlocking(bool) override {}
    void updateBlockingDueKillswitchSettingChange(bool) override {}
    void setVpnBypassApps(const std::vector<std::string>&) override {}

private:
    bool lowered_ = false;
};

class InertVpnStatusMonitor : public IHLXVpnStatusMonitor {
public:
    void startMonitoring() override {}
    void stopMonitoring() override {}
    bool isVpnRoutingCorrect() override { return false; }
};

class InertProtocol : public IHLXVpnProtocolBase {
public:
    InertProtocol(int type, int priority) : type_(type), priority_(priority) {}
    int type() const override { return type_; }
    int priority() const override { return priority_; }
    bool changesSystemDns() const override { return true; }
    int64_t connectedCheckDelayMs() const override { return 10000; }
    bool isDialing() const override { return false; }
    int maxVpnAutoRetries() const override { return 0; }
    void handleConnectedStatePeriodicOperations() override {}
    bool connectVpn(const HLXSiteConfigPriv&, const std::string&) override {
        say("no tunnel engine in this build: connect refused");
        return false;
    }
    bool disconnectVpn() override { return true; }
    void ensureFullyDisconnected() override {}
    void releaseAllResources() override {}
    void getInterfaceIdentifier(std::string& identifier) override { identifier.clear(); }
    void handleIpAddressChanged() override {}
    bool handleRouteLost() override { return false; }
    void handleSleepStateChange(bool) override {}
    bool initialize() override {
        say("no tunnel engine in this build");
        return false;
    }
    bool isReadyToConnect() override { return false; }
    bool isTapDriverStartFailed() override { return false; }
    void restartVpn() override {}

private:
    int type_;
    int priority_;
};

class InertIpv6Check : public IHLXIpv6Check {
public:
    bool initialize() override { return false; }
    bool check(bool& supported) override {
        supported = false;
        return false;
    }
};

class InertCachedDownloader : public IHLXCachedDownloader {
public:
    bool downloadFile(const std::string&, const std::string&, const std::string&, const std::string&, bool) override {
        say("no downloads in this build");
        return false;
    }
};

class InertCalloutHelper : public IHLXWfpCalloutHelper {
public:
    bool startWfpCalloutRedirection(const std::vector<std::string>&) override {
        say("no application bypass in this build");
        return false;
    }
    bool stopWfpCalloutRedirection() override { return true; }
};

// Until the driver tool arrives the tunnel driver counts as usable, without a reboot.
class InertDriverInstaller : public IHLXDriverInstaller {
public:
    bool installTunnelingDriverIfNeeded(bool& rebootNeeded) override {
        rebootNeeded = false;
        return true;
    }
    bool installWfpCalloutDriverIfNeeded(bool& rebootNeeded) override {
        rebootNeeded = false;
        return true;
    }
    bool restartNetworkAdapter(int) override {
        say("no adapter restart in this build");
        return false;
    }
    bool isWfpCalloutCheckPending() const override { return true; }
};

// The adapters' addresses as network protection lists them.
class NetworkInfoAddressSource : public IHLXIpAddressSource {
public:
    std::vector<HLXIpAddressInfo> getCurrentIpAddresses(const std::string& interfaceIdentifier,
                                                        bool lanOnly) override {
        return HLXNetworkInfoProvider().getCurrentIpAddresses(interfaceIdentifier, lanOnly);
    }
};

}  // namespace

std::shared_ptr<IHLXWfpCalloutHelper> InertAgentServicesFactory::createWfpCalloutHelper(OstraAgent&,
                                                                                       const std::string&) {
    return std::make_shared<InertCalloutHelper>();
}

std::unique_ptr<IHLXDriverInstaller> InertAgentServicesFactory::createDriverInstaller(OstraAgent&) {
    return std::make_unique<InertDriverInstaller>();
}

std::unique_ptr<IHLXIpAddressSource> InertAgentServicesFactory::createIpAddressSource() {
    return std::make_unique<NetworkInfoAddressSource>();
}

bool InertAgentServicesFactory::initCaptivePortalSession() { return true; }

bool InertAgentServicesFactory::isConflictingProductAutoConnectEnabled() { return false; }

bool InertAgentServicesFactory::removeIpSecCertificateFromStore(const std::string&) {
    say("no IPsec certificate store in this build: nothing removed");
    return false;
}

std::unique_ptr<IHLXCaptivePortalDetection> InertAgentServicesFactory::createCaptivePortalDetection(
    HLX::TaskScheduler&, IHLXCaptivePortalDetectionObserver&) {
    say("no captive-portal detection in this build");
    return nullptr;
}

std::unique_ptr<IHLXProvisioningManager> InertAgentServicesFactory::createProvisioningManager(
    OstraAgent&, IProvisioningManagerObserver&, HLX::TaskScheduler*, std::shared_ptr<HLX::TaskScheduler>) {
    return std::make_unique<InertProvisioningManager>();
}

std::unique_ptr<IHLXDnsHelper> InertAgentServicesFactory::createDnsHelper() {
    return std::make_unique<InertDnsHelper>();
}

std::unique_ptr<IHLXKillswitchHandler> InertAgentServicesFactory::createKillswitchHandler(OstraAgent&) {
    return std::make_unique<InertKillswitchHandler>();
}

std::unique_ptr<IHLXVpnStatusMonitor> InertAgentServicesFactory::createVpnStatusMonitor(IHLXVpnStatusMonitorObserver&,
                                                                                        OstraAgent&) {
    return std::make_unique<InertVpnStatusMonitor>();
}

std::shared_ptr<IHLXVpnProtocolBase> InertAgentServicesFactory::createProtocol(int type, SettingsManager&,
                                                                               OstraAgent&, IHLXServiceStateControl&,
                                                                               HLXDeviceInfoProvider*) {
    switch (type) {
        case kProtocolOpenVpnUdp: return std::make_shared<InertProtocol>(type, 300);
        case kProtocolOpenVpnTcp: return std::make_shared<InertProtocol>(type, 200);
        case kProtocolIpSec: return std::make_shared<InertProtocol>(type, 100);
        default: return nullptr;
    }
}

std::unique_ptr<IHLXIpv6Check> InertAgentServicesFactory::createIpv6Check() {
    return std::make_unique<InertIpv6Check>();
}

std::unique_ptr<IHLXCachedDownloader> InertAgentServicesFactory::createCachedDownloader(
    std::shared_ptr<HLX::TaskScheduler>, IHLXCachedDownloaderObserver&) {
    return std::make_unique<InertCachedDownloader>();
}
