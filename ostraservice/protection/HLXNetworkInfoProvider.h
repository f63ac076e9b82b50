#pragma once
// The machine's networks and adapter addresses for the kill switch, the LAN permits, the
// bypass and "get_networks": which networks are connected now (marked trusted from the
// stored list), which addresses the adapters have (optionally only private LAN ones), and
// the stored form of the trusted list. Nothing is cached: every call asks the system.
// Any thread: instances hold only the LAN ranges, fixed once constructed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jvvpnsdk/messages/HLXNetworkInfoHelper.h"
#include "ostraservice/protection/HLXIpAddressInfo.h"

namespace plat::net {
struct AdapterInfo;
}

class HLXNetworkInfoProviderPrivate;

class HLXNetworkInfoProvider {
public:
    using AdapterCallback =
        std::function<void(const plat::net::AdapterInfo& adapter, const std::string& guid, const std::string& name)>;

    HLXNetworkInfoProvider();
    virtual ~HLXNetworkInfoProvider();
    HLXNetworkInfoProvider(const HLXNetworkInfoProvider&) = delete;
    HLXNetworkInfoProvider& operator=(const HLXNetworkInfoProvider&) = delete;

    // The identified networks connected now, one record per adapter carrying one, each
    // marked trusted when the stored list (the TrustedNetworks blob) holds its identity;
    // with `includeStored` the stored networks not connected now follow, not connected.
    HLXNetworkInfoHelper::NetInfoList getNetworks(const std::vector<uint8_t>& trustedNetworks,
                                                  bool includeStored) const;

    // The adapters' addresses; `leaveOut` (a braced GUID, any case; empty: none) names an
    // adapter to skip; `lanOnly` keeps private-range addresses whose prefix is at least the
    // range's.
    std::vector<HLXIpAddressInfo> getCurrentIpAddresses(const std::string& leaveOut, bool lanOnly) const;

    static std::string serializeTrustedNetworks(const HLXNetworkInfoHelper::NetInfoList& networks);
    static HLXNetworkInfoHelper::NetInfoList deserializeTrustedNetworks(const std::string& blob);

    // The address text begins with "169.254" or "fe80::".
    static bool isLinkLocalAddress(const HLXIpAddressInfo& address);

    // Steps of the above, open for tests.
    // Virtual adapters by PnP instance id (a "ROOT\" one not white-listed) and tunnelling
    // pseudo-adapters by name; an adapter without connection settings unless it is PPP.
    static bool isIgnorableInterface(const std::string& guid, const std::string& name, bool isPpp);
    // The active adapters with a hardware address (or PPP, unless `skipPpp`) that the ignore
    // rules keep, leaving out `leaveOut`. False when the adapters cannot be listed.
    static bool iterateNetworkAdapters(bool skipPpp, const std::string& leaveOut, const AdapterCallback& callback);

private:
    void fillNetworks(HLXNetworkInfoHelper::NetInfoList& networks) const;
    void fillAddresses(const plat::net::AdapterInfo& adapter, const std::string& guid, const std::string& name,
                       bool lanOnly, std::vector<HLXIpAddressInfo>& addresses) const;

    std::unique_ptr<HLXNetworkInfoProviderPrivate> d;
};
