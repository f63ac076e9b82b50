#pragma once
// The running service's collaborators: the landed subsystems where they exist (the OpenVPN
// drivers, the route check and the IPv6 check), the inert stand-ins for the rest.
// Called on the thread that builds the agent.
#include "ostraservice/core/inert/InertAgentServices.h"

class ServiceAgentServicesFactory : public InertAgentServicesFactory {
public:
    std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer,
                                                                 OstraAgent& agent) override;
    std::shared_ptr<IHLXVpnProtocolBase> createProtocol(int type, SettingsManager& settings, OstraAgent& agent,
                                                        IHLXServiceStateControl& control,
                                                        HLXDeviceInfoProvider* deviceInfo) override;
    std::unique_ptr<IHLXIpv6Check> createIpv6Check() override;
};
