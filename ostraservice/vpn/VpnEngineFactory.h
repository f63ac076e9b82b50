#pragma once
// What the agent's services factory builds from this folder: the protocol drivers (OpenVPN,
// its TCP-only twin, IKEv2), the route check and the IPv6 check. Called on the thread that
// builds the agent.
#include <functional>
#include <memory>

#include "ostraservice/core/OstraAgentInterfaces.h"

class SettingsManager;
class HLXDeviceInfoProvider;

namespace vpnengines {

// The UDP driver for type 1, its TCP-only twin for type 4; null for any other type.
std::shared_ptr<IHLXVpnProtocolBase> createOpenVpnProtocol(int type, SettingsManager& settings,
                                                           IHLXServiceStateProvider& provider,
                                                           IHLXServiceStateControl& control,
                                                           HLXDeviceInfoProvider* deviceInfo);
// The IKEv2 driver (type 3). `updateTrustRoots` refreshes the machine's trusted roots when the
// gateway's root is missing (the backend client's HLXTrustRootsUpdater::updateTrustRootsIfNeeded).
std::shared_ptr<IHLXVpnProtocolBase> createIpSecProtocol(SettingsManager& settings, IHLXServiceStateProvider& provider,
                                                         IHLXServiceStateControl& control,
                                                         std::function<bool()> updateTrustRoots);
// Every type this folder builds (1, 3, 4); null for any other.
std::shared_ptr<IHLXVpnProtocolBase> createVpnProtocol(int type, SettingsManager& settings,
                                                       IHLXServiceStateProvider& provider,
                                                       IHLXServiceStateControl& control,
                                                       HLXDeviceInfoProvider* deviceInfo,
                                                       std::function<bool()> updateTrustRoots);
std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer,
                                                             IHLXServiceStateProvider& provider);
std::unique_ptr<IHLXIpv6Check> createIpv6Check();

}  // namespace vpnengines
