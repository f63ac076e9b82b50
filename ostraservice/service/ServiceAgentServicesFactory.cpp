#include "ostraservice/service/ServiceAgentServicesFactory.h"

#include "ostraservice/core/OstraAgent.h"
#include "ostraservice/vpn/VpnEngineFactory.h"

std::unique_ptr<IHLXVpnStatusMonitor> ServiceAgentServicesFactory::createVpnStatusMonitor(
    IHLXVpnStatusMonitorObserver& observer, OstraAgent& agent) {
    return vpnengines::createVpnStatusMonitor(observer, agent);
}

std::shared_ptr<IHLXVpnProtocolBase> ServiceAgentServicesFactory::createProtocol(int type, SettingsManager& settings,
                                                                                 OstraAgent& agent,
                                                                                 IHLXServiceStateControl& control,
                                                                                 HLXDeviceInfoProvider* deviceInfo) {
    if (auto openVpn = vpnengines::createOpenVpnProtocol(type, settings, agent, control, deviceInfo)) return openVpn;
    return InertAgentServicesFactory::createProtocol(type, settings, agent, control, deviceInfo);
}

std::unique_ptr<IHLXIpv6Check> ServiceAgentServicesFactory::createIpv6Check() {
    return vpnengines::createIpv6Check();
}
