#include "ostraservice/protection/HLXNetworkInfoProviderPrivate.h"

#include "common/logging/HLXLogLine.h"

void HLXNetworkInfoProviderPrivate::initializeData() {
    addIpv4Range({192, 168, 0, 0}, {255, 255, 0, 0}, 16);
    addIpv4Range({10, 0, 0, 0}, {255, 0, 0, 0}, 8);
    addIpv4Range({172, 16, 0, 0}, {255, 240, 0, 0}, 12);

    struct V6Range {
        std::array<uint8_t, 16> address;
        int prefixLength;
        const char* failure;
    };
    const V6Range v6[] = {
        {{0xfc}, 7, "Failed to initialize IPv6 LAN address range subnet mask"},
        {{0xfe, 0x80}, 10, "Failed to initialize IPv6 link local address range subnet mask"},
    };
    for (const V6Range& range : v6) {
        auto entry = std::make_shared<Ipv6AddressAndPrefix>();
        entry->address = range.address;
        entry->prefixLength = range.prefixLength;
        if (!prefixToIpv6Mask(range.prefixLength, entry->mask)) {
            HLXLogLine(JV::LogLevel::Warning, "HLXNetworkInfoProviderPrivate::initializeData") << range.failure;
            continue;
        }
        ipv6Ranges.push_back(std::move(entry));
    }
}

void HLXNetworkInfoProviderPrivate::addIpv4Range(const std::array<uint8_t, 4>& address,
                                                 const std::array<uint8_t, 4>& mask, int prefixLength) {
    auto entry = std::make_shared<Ipv4AddressAndPrefix>();
    entry->address = address;
    entry->mask = mask;
    entry->prefixLength = prefixLength;
    ipv4Ranges.push_back(std::move(entry));
}

std::shared_ptr<const HLXNetworkInfoProviderPrivate::Ipv4AddressAndPrefix> HLXNetworkInfoProviderPrivate::findIpv4Range(
    const uint8_t address[4]) const {
    for (const auto& range : ipv4Ranges) {
        bool inside = true;
        for (int i = 0; i < 4 && inside; ++i) inside = (address[i] & range->mask[i]) == range->address[i];
        if (inside) return range;
    }
    return nullptr;
}

std::shared_ptr<const HLXNetworkInfoProviderPrivate::Ipv6AddressAndPrefix> HLXNetworkInfoProviderPrivate::findIpv6Range(
    const uint8_t address[16]) const {
    for (const auto& range : ipv6Ranges) {
        bool inside = true;
        for (int i = 0; i < 16 && inside; ++i)
            inside = (address[i] & range->mask[i]) == (range->address[i] & range->mask[i]);
        if (inside) return range;
    }
    return nullptr;
}

bool HLXNetworkInfoProviderPrivate::prefixToIpv6Mask(int prefixLength, std::array<uint8_t, 16>& mask) {
    if (prefixLength < 1 || prefixLength > 128) return false;
    mask.fill(0);
    for (int bit = 0; bit < prefixLength; ++bit) mask[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    return true;
}
