#pragma once
// The private LAN address ranges the network info provider keeps addresses of: built once by
// initializeData, read-only afterwards, so any thread may search them.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class HLXNetworkInfoProviderPrivate {
public:
    struct Ipv4AddressAndPrefix {
        std::array<uint8_t, 4> address{};  // network byte order
        std::array<uint8_t, 4> mask{};
        int prefixLength = 0;
    };
    struct Ipv6AddressAndPrefix {
        std::array<uint8_t, 16> address{};
        int prefixLength = 0;
        std::array<uint8_t, 16> mask{};
    };

    HLXNetworkInfoProviderPrivate() { initializeData(); }

    // The first range holding the address, or null.
    std::shared_ptr<const Ipv4AddressAndPrefix> findIpv4Range(const uint8_t address[4]) const;
    std::shared_ptr<const Ipv6AddressAndPrefix> findIpv6Range(const uint8_t address[16]) const;

    // The mask of a prefix length, most significant bit first; false outside 1 to 128.
    static bool prefixToIpv6Mask(int prefixLength, std::array<uint8_t, 16>& mask);

private:
    void initializeData();
    void addIpv4Range(const std::array<uint8_t, 4>& address, const std::array<uint8_t, 4>& mask, int prefixLength);

    std::vector<std::shared_ptr<const Ipv4AddressAndPrefix>> ipv4Ranges;
    std::vector<std::shared_ptr<const Ipv6AddressAndPrefix>> ipv6Ranges;
};
