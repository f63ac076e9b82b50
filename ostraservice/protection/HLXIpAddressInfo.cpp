/*
 * Compares adapter addresses by text and prefix length, and cuts the zone off IPv6 text.
 */
#include "ostraservice/protection/HLXIpAddressInfo.h"

bool HLXIpAddressInfo::operator==(const HLXIpAddressInfo& other) const {
    return address == other.address && prefixLength == other.prefixLength;
}

std::string HLXIpAddressInfo::addressWithoutZone() const {
    if (!isIpv6) return address;
    return address.substr(0, address.find('%'));
}
