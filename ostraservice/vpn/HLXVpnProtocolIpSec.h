#pragma once
// HLXVpnProtocolIpSec: the IKEv2 protocol driver (type 3, priority 100). The connection itself
// is the helper's (HLXIpSecHelper: phonebook entry, blocking dial, monitor, hang-up); on top
// the driver puts the half-range default routes on the tunnel interface, checks the
// connection at most every 20 s while connected, turns the helper's state changes into agent
// tasks, reports traffic counters and, while the kill switch blocks, permits IKE and ESP.
//
// Threads: every slot runs on the agent's scheduler thread. The helper's monitor thread
// reaches the driver only through ipSecConnectionStateChanged, which posts a task owned by the
// driver; releaseAllResources drops those tasks before the helper goes. No lock.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXSiteConfig.h"
#include "ostraservice/core/OstraAgentInterfaces.h"
#include "ostraservice/vpn/HLXIpSecHelper.h"
#include "ostraservice/vpn/IHLXVpnProtocolDriver.h"
#include "platform/Guid.h"
#include "platform/IpHelper.h"

class SettingsManager;

class HLXVpnProtocolIpSec : public IHLXVpnProtocolDriver, public IHLXIpSecConnectionStateObserver {
public:
    // Refreshes the machine's trusted roots when the gateway's root is missing (the backend
    // client's trust-roots updater); empty: no refresh.
    using TrustRootsUpdater = std::function<bool()>;

    HLXVpnProtocolIpSec(SettingsManager& settings, IHLXServiceStateProvider& provider,
                        IHLXServiceStateControl& control, TrustRootsUpdater trustRootsUpdater);
    // With a helper made by the caller (tests: their own phonebook and entry name).
    HLXVpnProtocolIpSec(SettingsManager& settings, IHLXServiceStateProvider& provider,
                        IHLXServiceStateControl& control, TrustRootsUpdater trustRootsUpdater,
                        std::shared_ptr<HLXIpSecHelper> helper);
    ~HLXVpnProtocolIpSec() override;
    HLXVpnProtocolIpSec(const HLXVpnProtocolIpSec&) = delete;
    HLXVpnProtocolIpSec& operator=(const HLXVpnProtocolIpSec&) = delete;

    // ---- the protocol slots
    bool initialize() override { return true; }
    int priority() const override { return 100; }
    int type() const override { return kProtocolIpSec; }
    bool connectVpn(const HLXSiteConfigPriv& site, const std::string& deviceEku) override;
    bool disconnectVpn() override;
    void restartVpn() override;
    bool isReadyToConnect() override { return ipSecHelper_ != nullptr; }
    void handleIpAddressChanged() override;
    bool handleRouteLost() override;
    void getInterfaceIdentifier(std::string& identifier) override;
    void releaseAllResources() override;
    bool removeConfiguration() override;
    void ensureFullyDisconnected() override;
    bool isTapDriverStartFailed() override { return false; }
    void handleAddedGateway(int) override {}
    void handleRemovedGateway(int) override {}
    int64_t connectedCheckDelayMs() const override { return 4000; }
    bool isDialing() const override;
    bool changesSystemDns() const override { return true; }
    int maxVpnAutoRetries() const override;
    void handleSleepStateChange(bool sleeping) override;
    void handleConnectedStatePeriodicOperations() override;
    bool getVpnAddressDetails(std::string&, std::string&) override { return false; }
    bool canBlockWithoutInterface() override { return true; }
    bool block(plat::HANDLE engine, plat::FWPM_FILTER0& filter) override;
    bool unblock(plat::HANDLE engine) override;
    // IKE and ESP leave from the system, not from a program of the product.
    void appendExecutablePaths(std::vector<std::string>&) override {}

    // ---- the helper's monitor thread
    void ipSecConnectionStateChanged() override;

    // For tests and the agent's views.
    int ipv4RouteInterfaceIndex() const { return ipv4RouteInterfaceIndex_; }
    int ipv6RouteInterfaceIndex() const { return ipv6RouteInterfaceIndex_; }
    bool allowFiltersAdded() const { return allowFiltersAdded_; }

private:
    enum AllowKey { AllowIpSecV4, AllowIpSecV6, AllowEncapsulatedV4, AllowEncapsulatedV6 };

    bool addDefaultRoutesForInterfaceIndex(int index, bool ipv6);
    bool deleteDefaultRoutesForInterfaceIndex(int index, bool ipv6);
    bool getAddressRowIpv4(plat::MIB_IPFORWARD_ROW2& row, const std::string& address, int index);
    bool getAddressRowIpv6(plat::MIB_IPFORWARD_ROW2& row, const std::string& address, int index);
    // Both half-range rows of the family on the interface.
    bool getDefaultRouteRows(plat::MIB_IPFORWARD_ROW2 (&rows)[2], int index, bool ipv6, bool forDelete);
    bool setDefaultRoutesForTunnelInterface(bool ipv6);
    bool setIpv4DefaultRoutesForTunnelInterfaceIfNeeded();
    bool setIpv6DefaultRoutesForTunnelInterface();
    void handleIpSecConnected();
    void removeAllDefaultRoutes();
    void removeIpv4DefaultRoutes();
    void removeIpv6DefaultRoutes();
    void handleIpSecConnectionStateChange();
    bool updateTrafficCountForCurrentConnection();
    bool isVpnOperationsAllowed();

    SettingsManager& settings_;
    IHLXServiceStateProvider& provider_;
    IHLXServiceStateControl& control_;
    std::shared_ptr<HLXIpSecHelper> ipSecHelper_;
    std::shared_ptr<HLXSiteConfigPriv> currentSiteConfig_;
    std::array<plat::GUID, 4> allowFilterKeys_{};
    bool allowFiltersAdded_ = false;
    int ipv4RouteInterfaceIndex_ = -1;
    int ipv6RouteInterfaceIndex_ = -1;
    uint64_t bytesSent_ = 0;
    uint64_t bytesReceived_ = 0;
    uint64_t reportedBytesSent_ = 0;
    uint64_t reportedBytesReceived_ = 0;
    // The scheduler's wall clock (100-ns ticks) at the last periodic check or connection.
    int64_t lastConnectionCheckTime_ = 0;
    std::shared_ptr<TrustRootsUpdater> trustRootsUpdater_;
};
