#pragma once
// What the agent's services factory builds from this folder: the OpenVPN protocol drivers, the
// route check and the IPv6 check. Called on the thread that builds the agent.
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
std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer,
                                                             IHLXServiceStateProvider& provider);
std::unique_ptr<IHLXIpv6Check> createIpv6Check();

}  // namespace vpnengines
