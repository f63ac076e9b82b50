#include "ostraservice/vpn/VpnEngineFactory.h"

#include "ostraservice/vpn/HLXVpnProtocolIpSec.h"
#include "ostraservice/vpn/HLXVpnProtocolOpenVpn.h"
#include "ostraservice/vpn/HLXVpnStatusMonitor.h"
#include "ostraservice/vpn/Ipv6Check.h"

namespace vpnengines {

std::shared_ptr<IHLXVpnProtocolBase> createOpenVpnProtocol(int type, SettingsManager& settings,
                                                           IHLXServiceStateProvider& provider,
                                                           IHLXServiceStateControl& control,
                                                           HLXDeviceInfoProvider* deviceInfo) {
    switch (type) {
        case kProtocolOpenVpnUdp:
            return std::make_shared<HLXVpnProtocolOpenVpn>(settings, provider, control, deviceInfo, false);
        case kProtocolOpenVpnTcp:
            return std::make_shared<HLXVpnProtocolOpenVpnTcp>(settings, provider, control, deviceInfo);
        default:
            return nullptr;
    }
}

std::shared_ptr<IHLXVpnProtocolBase> createIpSecProtocol(SettingsManager& settings, IHLXServiceStateProvider& provider,
                                                         IHLXServiceStateControl& control,
                                                         std::function<bool()> updateTrustRoots) {
    return std::make_shared<HLXVpnProtocolIpSec>(settings, provider, control, std::move(updateTrustRoots));
}

std::shared_ptr<IHLXVpnProtocolBase> createVpnProtocol(int type, SettingsManager& settings,
                                                       IHLXServiceStateProvider& provider,
                                                       IHLXServiceStateControl& control,
                                                       HLXDeviceInfoProvider* deviceInfo,
                                                       std::function<bool()> updateTrustRoots) {
    if (type == kProtocolIpSec) return createIpSecProtocol(settings, provider, control, std::move(updateTrustRoots));
    return createOpenVpnProtocol(type, settings, provider, control, deviceInfo);
}

std::unique_ptr<IHLXVpnStatusMonitor> createVpnStatusMonitor(IHLXVpnStatusMonitorObserver& observer,
                                                             IHLXServiceStateProvider& provider) {
    return std::make_unique<HLXVpnStatusMonitor>(observer, provider);
}

std::unique_ptr<IHLXIpv6Check> createIpv6Check() {
    return std::make_unique<OpenVpnHelperTools::Ipv6Check>();
}

}  // namespace vpnengines
