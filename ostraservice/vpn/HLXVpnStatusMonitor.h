#pragma once
// HLXVpnStatusMonitor: while the tunnel is up, watches the routing table (rtnetlink route
// events, platform/IpHelper.h) and tells the agent through routingModified(false) when the
// best route to the check destination (RouteCheckDestinationIPv4, and
// RouteCheckDestinationIPv6 when the machine has IPv6) no longer leaves through the tunnel.
// A check that cannot be made counts as correct routing.
//
// Threads: start, stop and checks on the agent's scheduler thread; route events arrive on the
// notification thread, which checks and calls routingModified itself. One process-wide
// recursive mutex serialises the checks.
#include <atomic>
#include <cstdint>
#include <string>

#include "ostraservice/core/AgentServiceInterfaces.h"
#include "platform/IpHelper.h"

class SettingsManager;
class IHLXServiceStateProvider;
class IHLXVpnStatusMonitorObserver;

class HLXVpnStatusMonitor : public IHLXVpnStatusMonitor {
public:
    HLXVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer, IHLXServiceStateProvider& provider);
    ~HLXVpnStatusMonitor() override;
    HLXVpnStatusMonitor(const HLXVpnStatusMonitor&) = delete;
    HLXVpnStatusMonitor& operator=(const HLXVpnStatusMonitor&) = delete;

    // The agent's view; the answers are those of tryStartMonitoring and tryStopMonitoring.
    void startMonitoring() override { (void)tryStartMonitoring(); }
    void stopMonitoring() override { (void)tryStopMonitoring(); }
    bool isVpnRoutingCorrect() override;

    bool tryStartMonitoring();
    // Whether monitoring was on. When it returns, no route event reaches this monitor any more.
    bool tryStopMonitoring();
    bool isMonitoring() const { return monitoring_; }
    int32_t vpnInterfaceIndex() const { return vpnInterfaceIndex_; }

    // The index of the adapter whose name holds `identifier` (case ignored), -1 when none.
    static int resolveInterfaceIndex(const std::u16string& identifier);

private:
    static void routeChangeCb(void* context, plat::MIB_IPFORWARD_ROW2* row, plat::MIB_NOTIFICATION_TYPE type);
    void handleRouteChange();

    SettingsManager& settings_;
    IHLXVpnStatusMonitorObserver& observer_;
    IHLXServiceStateProvider& provider_;
    std::atomic<int32_t> vpnInterfaceIndex_{-1};
    std::atomic<bool> monitoring_{false};
    plat::MibNotificationHandle notificationHandle_ = nullptr;
};

// The interface index of the best route to the check destination; -1 when there is none or
// the check is off (empty setting) or the text is no address.
int getBestRouteIndexIpv4(const SettingsManager& settings);
int getBestRouteIndexIpv6(const SettingsManager& settings);
