#pragma once
// One address of one adapter as getCurrentIpAddresses reports it. A plain value: any thread.
#include <string>

class HLXIpAddressInfo {
public:
    std::string address;      // lower case; IPv6 link-local ones end in "%" and the link index
    int prefixLength = 0;     // on-link prefix length
    std::string interfaceId;  // the adapter's GUID, braced, lower case
    bool isIpv6 = false;
    std::string gateway;      // the adapter's first gateway, lower case; empty when none
    bool gatewayIsIpv6 = false;
    bool isTemporary = false;  // a temporary (privacy) IPv6 address

    // Equal when address and prefix length are.
    bool operator==(const HLXIpAddressInfo& other) const;
    bool operator!=(const HLXIpAddressInfo& other) const { return !(*this == other); }

    // IPv6: the text before the first "%"; IPv4: the address.
    std::string addressWithoutZone() const;
};
