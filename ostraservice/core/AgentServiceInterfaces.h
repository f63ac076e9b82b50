#pragma once
// The agent's view of the subsystems around it: the tunnel engines (protocol objects, route
// monitor, IPv6 check), network protection (kill switch, DNS, callout redirection) and the
// backend client (provisioning, cached downloads). The agent reaches each only through these
// interfaces and builds them through IAgentServicesFactory, so the service builds the real
// objects (or the inert ones until they exist) and the tests build scripted ones.
// Threads: each object is called on the agent's scheduler thread unless its comment says more.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "ostraservice/protection/HLXIpAddressInfo.h"

struct UiInitData;
class SettingsManager;
class HLXDeviceInfoProvider;
class IHLXServiceStateControl;
class IHLXServiceStateProvider;
class IProvisioningManagerObserver;
class IHLXVpnStatusMonitorObserver;
class OstraAgent;

namespace HLX {
class TaskScheduler;
}

// VPN states (the IPC messages carry these numbers).
using OstraVpnState = int32_t;
inline constexpr OstraVpnState kVpnErrorOccurred = 4001;
inline constexpr OstraVpnState kVpnNotStarted = 4002;
inline constexpr OstraVpnState kVpnConnecting = 4003;
inline constexpr OstraVpnState kVpnOff = 4004;
inline constexpr OstraVpnState kVpnConnected = 4005;

using OstraError = int32_t;

// Protocol types; these are the protocol numbers of the IPC messages.
inline constexpr int kProtocolOpenVpnUdp = 1;
inline constexpr int kProtocolIpSec = 3;
inline constexpr int kProtocolOpenVpnTcp = 4;

// One tunnel engine. Its own threads may call back through IHLXServiceStateProvider.
class IHLXVpnProtocolBase {
public:
    virtual ~IHLXVpnProtocolBase() = default;
    virtual int type() const = 0;
    // Sort key of the supported-protocol list, higher first.
    virtual int priority() const = 0;
    virtual bool isSameType(const IHLXVpnProtocolBase& other) const { return other.type() == type(); }
    virtual bool changesSystemDns() const = 0;
    virtual int64_t connectedCheckDelayMs() const = 0;
    virtual bool isDialing() const = 0;
    virtual int maxVpnAutoRetries() const = 0;
    virtual void handleConnectedStatePeriodicOperations() = 0;
    virtual bool connectVpn(const HLXSiteConfigPriv& site, const std::string& ipSecCertificateInfo) = 0;
    virtual bool disconnectVpn() = 0;
    virtual void ensureFullyDisconnected() = 0;
    virtual void releaseAllResources() = 0;
    virtual void getInterfaceIdentifier(std::string& identifier) = 0;
    virtual void handleIpAddressChanged() = 0;
    virtual bool handleRouteLost() = 0;
    virtual void handleSleepStateChange(bool sleeping) = 0;
    virtual bool initialize() = 0;
    virtual bool isReadyToConnect() = 0;
    virtual bool isTapDriverStartFailed() = 0;
    virtual void restartVpn() = 0;
};

// Whether the machine routes IPv6; asked once.
class IHLXIpv6Check {
public:
    virtual ~IHLXIpv6Check() = default;
    virtual bool initialize() = 0;
    // True when the check could be run; `supported` is its answer.
    virtual bool check(bool& supported) = 0;
};

// Watches the routes while the tunnel is up; reports through IHLXVpnStatusMonitorObserver.
class IHLXVpnStatusMonitor {
public:
    virtual ~IHLXVpnStatusMonitor() = default;
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    virtual bool isVpnRoutingCorrect() = 0;
};

// The kill switch: blocks traffic outside the tunnel while the rules ask for it.
class IHLXKillswitchHandler {
public:
    virtual ~IHLXKillswitchHandler() = default;
    virtual void startBlockingIfNeeded(bool dialing) = 0;
    virtual void removeBlockIfNotNeeded() = 0;
    virtual bool setLoweredProtectionEnabled(bool enabled) = 0;
    virtual bool isLoweredProtectionEnabled() = 0;
    virtual void setConnectingFromOffState(bool fromOff) = 0;
    virtual void resetAutoRetryAttempts() = 0;
    virtual bool canAutoRetry() = 0;
    // Automatic retries counted since the last reset.
    virtual int autoRetryAttempts() const = 0;
    // 0 while the count does not exceed the protocol's immediate retries, else the next
    // back-off delay in ms.
    virtual int64_t recordAutoRetryAttempt() = 0;
    virtual void handleConnectedStateBlocking(bool force) = 0;
    virtual void updateBlockingDueKillswitchSettingChange(bool enabled) = 0;
    virtual void setVpnBypassApps(const std::vector<std::string>& apps) = 0;
    // Puts back a block an abnormally ended service had in force; true when there was one.
    virtual bool restoreBlockAfterAbnormalEnd() { return false; }
};

// Points the system DNS at the tunnel and back.
class IHLXDnsHelper {
public:
    virtual ~IHLXDnsHelper() = default;
    virtual void initialize() = 0;
    virtual void enableMetricBasedDnsLeakPrevention() = 0;
    virtual void changeDnsSettings(const std::string& interfaceIdentifier) = 0;
    virtual bool restoreDnsSettings() = 0;
    // Whether the resolver took the last change (false: its keys are written, the resolver
    // configuration is not, e.g. on a full disk).
    virtual bool changeInEffect() { return true; }
};

// Redirects the bypass applications around the tunnel.
class IHLXWfpCalloutHelper {
public:
    virtual ~IHLXWfpCalloutHelper() = default;
    virtual bool startWfpCalloutRedirection(const std::vector<std::string>& apps) = 0;
    virtual bool stopWfpCalloutRedirection() = 0;
    // The bypass list as set now (IPC texts; empty when bypass is not in use): its programs
    // are placed as they start, so the sockets they make pass by program once redirected.
    virtual void placeBypassedProgramsAtStart(const std::vector<std::string>&) {}
};

class IHLXCaptivePortalDetectionObserver {
public:
    virtual ~IHLXCaptivePortalDetectionObserver() = default;
    virtual void captivePortalCheckCompleted(bool isCaptivePortal, bool networkProblem) = 0;
    virtual void captivePortalHostnamesResolved() {}
};

class IHLXCaptivePortalDetection {
public:
    virtual ~IHLXCaptivePortalDetection() = default;
    // Starts the probes; the answer comes once through the observer.
    virtual bool checkIfConnectedToCaptivePortalAsync() = 0;
};

class IHLXCachedDownloaderObserver {
public:
    virtual ~IHLXCachedDownloaderObserver() = default;
    virtual void downloadCompleted(const std::string& id, const std::string& url, const std::string& targetFile,
                                   const std::vector<uint8_t>& data) = 0;
    virtual void downloadFailed(const std::string& id, const std::string& url, const std::string& targetFile,
                                bool retryScheduled) = 0;
};

class IHLXCachedDownloader {
public:
    virtual ~IHLXCachedDownloader() = default;
    // True when the job was accepted; the outcome reaches the observer later with `id`.
    virtual bool downloadFile(const std::string& id, const std::string& url, const std::string& userAgent,
                              const std::string& targetPath, bool force) = 0;
};

// The backend client as the agent uses it.
class IHLXProvisioningManager {
public:
    virtual ~IHLXProvisioningManager() = default;
    virtual bool isOpenVpnTcpOnlySupported() = 0;
    virtual bool isIpSecSupported() = 0;
    virtual bool isSetupFinalized() = 0;
    // OstraError codes, 0 on success.
    virtual OstraError finalizeSetup(const UiInitData& data) = 0;
    virtual OstraError updateSetup(const UiInitData& data) = 0;
    virtual bool hasSiteList() = 0;
    // The backend's last configuration answered with no sites: a list, an empty one.
    virtual bool offersNoSites() = 0;
    virtual HLXSiteConfigList getSites() = 0;
    virtual HLXSiteGroupList getSiteGroups() = 0;
    // Prepares the client at service start; false when it cannot work.
    virtual bool beginSetup() = 0;
    virtual bool hasClientCredentials() = 0;
    // Told of every VPN state the agent sets, changed or not.
    virtual void handleConnectionStateChange(OstraVpnState state) = 0;
    // The site with this id, or an empty record.
    virtual HLXSiteConfigPriv getSiteConfig(const std::string& siteId) = 0;
    virtual std::string ipSecCertificateInfo() = 0;
    // False when the request could not be queued.
    virtual bool createStatusRequest(const std::string& requestId, bool withRetries) = 0;
    virtual void sendConnectionHealthCheckRequest() = 0;
    virtual bool isProtectionLogEnabled() = 0;
    virtual void stopCurrentProtectionLog() = 0;
    // The configuration handler's hook for a tunnel that just came up.
    virtual void vpnConnected() = 0;
    // Renews the client certificate when it is due.
    virtual void checkCertRenewal() = 0;
    // The configuration handler's hooks for the GUI's start and the protection toggles.
    virtual void uiInitialized() = 0;
    virtual void trackingProtectionChanged() = 0;
    virtual void browsingProtectionChanged() = 0;
    // The User-Agent text of the client's requests.
    virtual std::string getUserAgent() = 0;
    // Asks the backend to switch the protection log of an account (id and salted digest).
    virtual void createProtectionLogConfigRequest(const std::string& accountId, const std::string& accountDigest,
                                                  bool enable, bool deleteLog, bool next) = 0;
    // The other protection-log operations of an account (id and salted digest); the answers
    // come back through the observer under the account id.
    virtual void getProtectionLogStatus(const std::string& accountId, const std::string& accountDigest,
                                        bool forced) = 0;
    virtual void clearProtectionLogData(const std::string& accountId, const std::string& accountDigest) = 0;
    virtual void clearExpiredProtectionLogData() = 0;
    virtual void createProtectionLogRequest(const std::string& accountId, const std::string& accountDigest) = 0;
    // Makes a key pair and queues the credentials request; false when that failed.
    virtual bool createCredentialsRequest() = 0;
    // The configuration handler's hooks: a new language (upload with a forced download),
    // credentials received (upload, download when due), a status reply while not connected
    // (download when due).
    virtual void languageChanged() = 0;
    virtual void credentialsRequestCompleted() = 0;
    virtual void refreshIfNeeded() = 0;
};

// Installs the drivers the tunnel and application bypass need, and restarts the network
// adapter after adapter errors. Blocks the agent's thread while it works.
class IHLXDriverInstaller {
public:
    virtual ~IHLXDriverInstaller() = default;
    // True when the tunnel driver is usable (or nothing was to do).
    virtual bool installTunnelingDriverIfNeeded(bool& rebootNeeded) = 0;
    virtual bool installWfpCalloutDriverIfNeeded(bool& rebootNeeded) = 0;
    virtual bool restartNetworkAdapter(int pauseMs) = 0;
    // The callout driver has not yet been installed successfully in this process.
    virtual bool isWfpCalloutCheckPending() const = 0;
};

// The machine's current IP addresses (network protection's records); `interfaceIdentifier`
// names the tunnel's own adapter, left out; `lanOnly` keeps only private-range addresses.
class IHLXIpAddressSource {
public:
    virtual ~IHLXIpAddressSource() = default;
    virtual std::vector<HLXIpAddressInfo> getCurrentIpAddresses(const std::string& interfaceIdentifier,
                                                                bool lanOnly) = 0;
};

// Builds the agent's collaborators. Called on the thread that builds the agent.
class IAgentServicesFactory {
public:
    virtual ~IAgentServicesFactory() = default;
    virtual std::unique_ptr<IHLXProvisioningManager> createProvisioningManager(
        OstraAgent& agent, IProvisioningManagerObserver& observer, HLX::TaskScheduler* scheduler,
        std::shared_ptr<HLX::TaskScheduler> schedulerOwner) = 0;
    virtual std::unique_ptr<IHLXDnsHelper> createDnsHelper() = 0;
    virtual std::unique_ptr<IHLXKillswitchHandler> createKillswitchHandler(OstraAgent& agent) = 0;
    virtual std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer,
                                                                         OstraAgent& agent) = 0;
    // Types 1, 3 and 4; null for any other.
    virtual std::shared_ptr<IHLXVpnProtocolBase> createProtocol(int type, SettingsManager& settings,
                                                                OstraAgent& agent,
                                                                IHLXServiceStateControl& control,
                                                                HLXDeviceInfoProvider* deviceInfo) = 0;
    virtual std::unique_ptr<IHLXIpv6Check> createIpv6Check() = 0;
    virtual std::unique_ptr<IHLXCachedDownloader> createCachedDownloader(
        std::shared_ptr<HLX::TaskScheduler> scheduler, IHLXCachedDownloaderObserver& observer) = 0;
    virtual std::shared_ptr<IHLXWfpCalloutHelper> createWfpCalloutHelper(OstraAgent& agent,
                                                                         const std::string& driverName) = 0;
    virtual std::unique_ptr<IHLXDriverInstaller> createDriverInstaller(OstraAgent& agent) = 0;
    virtual std::unique_ptr<IHLXIpAddressSource> createIpAddressSource() = 0;
    // The HTTP session the captive-portal probes share, made once; false when it cannot be set up.
    virtual bool initCaptivePortalSession() = 0;
    // A detection that reports once through `observer`; runs its probes on `scheduler`.
    virtual std::unique_ptr<IHLXCaptivePortalDetection> createCaptivePortalDetection(
        HLX::TaskScheduler& scheduler, IHLXCaptivePortalDetectionObserver& observer) = 0;
    // Whether the conflicting VPN product named in the customization connects at start-up.
    virtual bool isConflictingProductAutoConnectEnabled() = 0;
    // Removes the client's IPsec identity, found by its certificate's common name, from the
    // system store; true when removed.
    virtual bool removeIpSecCertificateFromStore(const std::string& commonName) = 0;
};
