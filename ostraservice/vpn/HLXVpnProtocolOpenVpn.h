#pragma once
// HLXVpnProtocolOpenVpn: the OpenVPN protocol driver (type 1, priority 300) and its TCP-only
// twin HLXVpnProtocolOpenVpnTcp (type 4, priority 200). It builds the configuration text,
// starts OpenVPN ("--config" "stdin", adapted for the stock build) from the descriptor the
// signer check holds open, writes the text to its standard input, steers it through its own
// management server (MIServer) and turns OpenVPN's output, exit and management notifications
// into the agent's state changes (HLXVpnProtocolOpenVpnEvents.cpp).
//
// Threads: every slot and every handler runs on the agent's scheduler thread; the process's
// reader and exit threads only log and post tasks, reading `starting`, `terminating` and
// `openVpnPid` (atomics) without the lock. One recursive mutex guards the process, the launch
// and the stop; the stop pumps the scheduler's due tasks on its own thread, so handlers may
// run nested inside a launch or a stop.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "ostraservice/core/CommonHelpers.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/vpn/HLXOpenVpnConfig.h"
#include "ostraservice/vpn/HLXProcess.h"
#include "ostraservice/vpn/IHLXVpnProtocolDriver.h"
#include "ostraservice/vpn/IManagementInterfaceObserver.h"
#include "ostraservice/vpn/MIServer.h"

class SettingsManager;
class HLXDeviceInfoProvider;
class IHLXManagementSettings;

namespace JvBrxLogging {
class Logger;
}

// The settings the driver itself reads (the service's SettingsManager in HLXOpenVpnDriverSettings).
class IHLXOpenVpnDriverSettings {
public:
    virtual ~IHLXOpenVpnDriverSettings() = default;
    virtual std::string openVpnAbsolutePath() const = 0;
    virtual std::string openVpnOverridePath() const = 0;
    virtual int32_t openVpnSigTermMaxWaitMsecs() const = 0;
    // Values under 1000 read as 15000.
    virtual int32_t healthCheckDelay() const = 0;
    virtual int32_t routeCheckDelay() const = 0;
    virtual int32_t maxVpnAutoRetries() const = 0;
    virtual std::string driverGuid() const = 0;
    virtual bool openVpnPeerIdEnabled() const = 0;
};

class HLXOpenVpnDriverSettings : public IHLXOpenVpnDriverSettings {
public:
    explicit HLXOpenVpnDriverSettings(SettingsManager& settings) : settings_(settings) {}
    std::string openVpnAbsolutePath() const override;
    std::string openVpnOverridePath() const override;
    int32_t openVpnSigTermMaxWaitMsecs() const override;
    int32_t healthCheckDelay() const override;
    int32_t routeCheckDelay() const override;
    int32_t maxVpnAutoRetries() const override;
    std::string driverGuid() const override;
    bool openVpnPeerIdEnabled() const override;

private:
    SettingsManager& settings_;
};

// Where the driver's settings come from; each must outlive the driver.
struct HLXOpenVpnDriverSources {
    IHLXOpenVpnDriverSettings& driver;
    IHLXOpenVpnConfigSettings& config;
    const IHLXManagementSettings& management;
};

class HLXVpnProtocolOpenVpn : public IHLXVpnProtocolDriver, public IManagementInterfaceObserver {
public:
    // Settings from the service's SettingsManager.
    HLXVpnProtocolOpenVpn(SettingsManager& settings, IHLXServiceStateProvider& provider,
                          IHLXServiceStateControl& control, HLXDeviceInfoProvider* deviceInfoProvider,
                          bool isSecondary);
    HLXVpnProtocolOpenVpn(HLXOpenVpnDriverSources sources, IHLXServiceStateProvider& provider,
                          IHLXServiceStateControl& control, HLXDeviceInfoProvider* deviceInfoProvider,
                          bool isSecondary);
    ~HLXVpnProtocolOpenVpn() override;
    HLXVpnProtocolOpenVpn(const HLXVpnProtocolOpenVpn&) = delete;
    HLXVpnProtocolOpenVpn& operator=(const HLXVpnProtocolOpenVpn&) = delete;

    // ---- the protocol slots
    bool initialize() override;
    int priority() const override { return 300; }
    int type() const override { return 1; }
    bool connectVpn(const HLXSiteConfigPriv& site, const std::string& deviceEku) override;
    bool disconnectVpn() override;
    void restartVpn() override;
    bool isReadyToConnect() override { return !starting_; }
    void handleIpAddressChanged() override;
    bool handleRouteLost() override { return false; }
    void getInterfaceIdentifier(std::string& identifier) override;
    void releaseAllResources() override;
    bool removeConfiguration() override;
    void ensureFullyDisconnected() override;
    bool isTapDriverStartFailed() override;
    void handleAddedGateway(int value) override;
    void handleRemovedGateway(int value) override;
    int64_t connectedCheckDelayMs() const override;
    bool isDialing() const override { return false; }
    bool changesSystemDns() const override { return true; }
    int maxVpnAutoRetries() const override;
    void handleSleepStateChange(bool sleeping) override;
    void handleConnectedStatePeriodicOperations() override {}
    bool getVpnAddressDetails(std::string& publicIp, std::string& privateIp) override;
    bool canBlockWithoutInterface() override { return false; }
    bool block(plat::HANDLE, plat::FWPM_FILTER0&) override { return true; }
    bool unblock(plat::HANDLE) override { return true; }
    void appendExecutablePaths(std::vector<std::string>& paths) override;

    // ---- the management server's notifications (scheduler tasks)
    void VPNStateChanged(const VPNState& state) override;
    void managementInterfaceError(int error) override;
    void byteCountChanged(int64_t bytesIn, int64_t bytesOut) override;
    void exitForUpdateRequested() override;
    void networkChangeHandled() override;
    void changeRoutesHandled(int result, unsigned long second, unsigned long third) override;

    // For the agent's views and tests.
    int port() const { return managementInterface_->port(); }
    int64_t openVpnPid() const { return openVpnPid_; }
    std::string configText() const { return configState_.configText; }

protected:
    // The TCP twin writes no UDP connection blocks.
    void setUdpAllowed(bool allowed) { configState_.udpAllowed = allowed; }

private:
    class ConfigContext : public IHLXOpenVpnConfigContext {
    public:
        explicit ConfigContext(HLXVpnProtocolOpenVpn& driver) : driver_(driver) {}
        bool isVpnOperationsAllowed() override;
        bool isIpv6Supported() override;
        std::string getSessionId() override;
        std::string getRandomId() override;

    private:
        HLXVpnProtocolOpenVpn& driver_;
    };

    bool createOpenVpnConfig(const HLXSiteConfigPriv& site);
    bool launchOpenVpn();
    bool handleOpenVpnStarted();
    // True when OpenVPN had to be killed.
    bool correctlyStopOpenVpnProcessIfRunning();
    bool isOpenVPNProcessReallyRunning();
    // The open executable when OpenVPN may run from it; `ok` false refuses the launch.
    CommonHelpers::FileLock checkOpenVpnSigningAndGetWriteLock(const std::string& exe, bool& ok);
    void setOpenVpnTerminatedAbruptly();
    void setTapDriverStartFailedDueDhcpIssue();
    void setTapDriverStartFailedDueGeneralIssue(bool value);
    void setVpnAddressDetails(const std::string& privateIp, const std::string& publicIp);
    bool isVpnOperationsAllowed();
    void post(std::function<void()> call);
    void runDueTasks();

    // ---- event handling (HLXVpnProtocolOpenVpnEvents.cpp)
    void openVpnReadStdOut(const HLXProcessOutputCallbackArgs& args);
    void openVpnReadStdErr(const HLXProcessOutputCallbackArgs& args);
    void openVpnFinished(const HLXProcessCompletionCallbackArgs& result);
    void handleOpenVpnReadStdOut(const std::string& chunk);
    void handleOpenVpnTerminated(int exitCode);
    // True (logged) while the driver's own launch or stop is under way: exits seen then are its own.
    bool isExitOfOwnLaunchOrStop(const char* tag) const;

    struct OwnedSettings;
    void setUp(HLXOpenVpnDriverSources sources, bool isSecondary);

    std::unique_ptr<OwnedSettings> ownedSettings_;
    IHLXOpenVpnDriverSettings* settings_ = nullptr;
    IHLXOpenVpnConfigSettings* configSettings_ = nullptr;
    IHLXServiceStateProvider& provider_;
    IHLXServiceStateControl& control_;
    HLXDeviceInfoProvider* deviceInfoProvider_;
    ConfigContext configContext_;
    std::unique_ptr<MIServer> managementInterface_;
    std::shared_ptr<HLXSiteConfigPriv> siteConfig_;
    HLXOpenVpnConfigState configState_;
    // Read by the process's threads without the lock.
    std::atomic<bool> starting_{false};
    std::atomic<bool> terminating_{false};
    std::atomic<int64_t> openVpnPid_{0};
    std::string privateIp_;
    std::string publicIp_;
    std::shared_ptr<HLXProcess> process_;
    std::recursive_mutex mutex_;
    JvBrxLogging::Logger* openVpnLog_ = nullptr;
};

class HLXVpnProtocolOpenVpnTcp : public HLXVpnProtocolOpenVpn {
public:
    HLXVpnProtocolOpenVpnTcp(SettingsManager& settings, IHLXServiceStateProvider& provider,
                             IHLXServiceStateControl& control, HLXDeviceInfoProvider* deviceInfoProvider);
    HLXVpnProtocolOpenVpnTcp(HLXOpenVpnDriverSources sources, IHLXServiceStateProvider& provider,
                             IHLXServiceStateControl& control, HLXDeviceInfoProvider* deviceInfoProvider);
    ~HLXVpnProtocolOpenVpnTcp() override;
    int priority() const override { return 200; }
    int type() const override { return 4; }
};
