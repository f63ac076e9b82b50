#pragma once
// OpenVpnHelperTools::Ipv6Check: whether the machine has an IPv6 address on a link that is not
// a tunnel (getifaddrs through platform/IpHelper.h). Link-local addresses count; "::1" and
// tunnel links (ARPHRD_NONE such as tun, sit, ipip, gre, ...) do not. One short-lived object
// per check, on the caller's thread.
#include "ostraservice/core/AgentServiceInterfaces.h"

namespace OpenVpnHelperTools {

class Ipv6Check : public IHLXIpv6Check {
public:
    Ipv6Check() = default;
    ~Ipv6Check() override = default;

    // Nothing to start on Linux (sockets need no start-up): always true.
    bool initialize() override;
    // True when the check could be made; `exists` becomes true when an address was found and
    // is left as it was otherwise.
    bool checkIpv6AddressExists(bool& exists);
    bool check(bool& supported) override { return checkIpv6AddressExists(supported); }

private:
    bool wsaStarted_ = false;
};

}  // namespace OpenVpnHelperTools
