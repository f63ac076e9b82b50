#include "ostraservice/vpn/Ipv6Check.h"

#include <vector>

#include "common/logging/HLXLogLine.h"
#include "platform/IpHelper.h"

namespace OpenVpnHelperTools {

bool Ipv6Check::initialize() {
    wsaStarted_ = true;
    return true;
}

bool Ipv6Check::checkIpv6AddressExists(bool& exists) {
    constexpr const char* tag = "OpenVpnHelperTools::Ipv6Check::checkIpv6AddressExists";
    std::vector<plat::IP_ADAPTER_ADDRESSES> adapters;
    if (plat::GetAdaptersAddressesIpv6(adapters) != plat::NO_ERROR) {
        HLXLogLine(JV::LogLevel::Debug, tag) << "GetAdaptersAddresses() failed";
        return false;
    }
    for (const plat::IP_ADAPTER_ADDRESSES& adapter : adapters) {
        if (exists) break;
        if (adapter.TunnelType != plat::TUNNEL_TYPE_NONE) {
            HLXLogLine(JV::LogLevel::Debug, tag) << "Ignoring tunnel adapter";
            continue;
        }
        for (const std::string& address : adapter.UnicastAddresses) {
            if (exists) break;
            if (address.empty()) continue;
            HLXLogLine(JV::LogLevel::Debug, tag) << "Address: " << address;
            if (address == "::1") {
                HLXLogLine(JV::LogLevel::Debug, tag) << "Is loopback!";
            } else {
                HLXLogLine(JV::LogLevel::Debug, tag) << "Has IPv6 address";
                exists = true;
            }
        }
    }
    return true;
}

}  // namespace OpenVpnHelperTools
