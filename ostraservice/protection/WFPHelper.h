#pragma once
// The kill switch's filters: one dynamic engine session holding one sublayer, two block
// filters that stop everything outside the tunnel interface, and the permits let through
// it (the service, DHCP, captive-portal ports, system DNS, the protocol's own, the LAN
// ranges and the bypass applications). Closing the session drops every object it added.
// Threads: the agent's scheduler thread only (through the kill-switch handler).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/settings/HLXBypassAppInfo.h"
#include "ostraservice/protection/AppBypassFilter.h"
#include "platform/wfp/FwpmEngine.h"

class IHLXVpnProtocolDriver;
// The adapter address record of the network info (not the agent's record of the same name).
class HLXIpAddressInfo;
class SettingsManager;

class WFPHelper {
public:
    // The interface index of an adapter GUID text, negative when there is none.
    using IndexResolver = std::function<int(const std::string& guid)>;
    // The log category of the filtering lines.
    static constexpr const char* kLogCategory = "vpnsdk_filtering_event";

    WFPHelper(const SettingsManager& settings, IndexResolver resolveInterfaceIndex);
    ~WFPHelper() = default;
    WFPHelper(const WFPHelper&) = delete;
    WFPHelper& operator=(const WFPHelper&) = delete;

    // Without the tunnel's adapter (no GUID, or none made for it yet) everything but what the
    // block permits is stopped, the tunnel too; a later block naming the adapter once it
    // exists exempts it.
    bool block(const std::string& interfaceGuid, bool lowered, bool allowSystemDns, IHLXVpnProtocolDriver* protocol);
    void unblock(IHLXVpnProtocolDriver* protocol);
    // A block in force replaced by a new one (another system-DNS choice, level or protocol) in
    // one engine transaction: the kernel never holds a moment without it. Refused, the old
    // block stays as it was. Without a block in force, the same as block.
    bool rebuild(const std::string& interfaceGuid, bool lowered, bool allowSystemDns, IHLXVpnProtocolDriver* previous,
                 IHLXVpnProtocolDriver* next);
    bool isBlocking() const { return blocking_; }
    bool isSystemDnsAllowed() const { return systemDnsAllowed_; }
    // A block in force made before the tunnel's adapter existed: the tunnel is blocked too.
    bool isAwaitingAdapter() const { return awaitingAdapter_; }
    // The protocol programs the block in force lets through.
    const std::vector<std::string>& blockedProtocolExecutables() const { return protocolExecutables_; }
    void setApplicationPath(const std::string& path) { applicationPath_ = path; }
    // The program the service permit names: the running program unless set.
    void setServiceProgramPath(const std::string& path) { serviceProgramPath_ = path; }
    // Who the system-DNS permit lets send to port 53 while a protocol dials: the program that
    // dials (only as the service's own child) and the account of the system's resolver service.
    // Not every process: an ordinary program's queries stay blocked. Unless set, the dialer of
    // the RAS layer and systemd-resolved's account, when the machine has it.
    void setSystemDnsSenders(std::string dialerProgram, std::optional<std::uint32_t> resolverAccount) {
        dialerProgram_ = std::move(dialerProgram);
        resolverAccount_ = resolverAccount;
    }
    bool getAdapterIndex(const std::string& guid);
    std::u16string getSublayerDisplayName() const;

    bool addBlockFilters(std::u16string& displayName, plat::FWPM_FILTER0& filter, bool skipAdapterFilter,
                         const std::vector<std::string>& executablePaths);
    bool addAllowVelmoraServiceFilter(plat::FWPM_FILTER0& filter);
    bool addAllowDhcpFilters(plat::FWPM_FILTER0& filter);
    bool addAllowCaptivePortalFilter(plat::FWPM_FILTER0& filter);
    bool addAllowSystemDnsFilters(plat::FWPM_FILTER0& filter);
    bool addFilter(plat::HANDLE engine, plat::FWPM_FILTER0& filter, const plat::GUID& layer, const plat::GUID& key);

    // LAN ranges beside the block.
    bool addLanTrafficPermitFilter(const std::vector<HLXIpAddressInfo>& addresses);
    bool removeLanTrafficPermitFilter();
    bool isLanTrafficPermitFilterRequested() const { return lanRequested_; }
    bool isLanTrafficPermitFilterAdded() const { return lanAdded_; }

    // Bypass applications beside the block.
    bool updateVpnBypassApps(const HLXBypassAppInfoList& apps);
    bool addAllowBypassAppFilter(plat::FWPM_FILTER0& filter, const std::shared_ptr<HLXBypassAppInfo>& app);
    void removeVpnBypassAppFilter(const std::shared_ptr<AppBypassFilter>& entry, bool removeFromLists);
    const HLXBypassAppInfoList& bypassApps() const { return bypassApps_; }
    std::size_t bypassFilterCount() const { return bypassFilters_.size(); }

    // Also used by protocol drivers for their own permits.
    static bool addAllowFilter(plat::HANDLE engine, plat::FWPM_FILTER0& filter, const plat::GUID& v4Key,
                               const plat::GUID& v6Key);
    static bool createUuidForFilter(plat::GUID& key);
    static bool removeFilter(plat::HANDLE engine, const plat::GUID& key);
    static void setFilterWeight(plat::FWPM_FILTER0& filter, std::uint8_t weight);

private:
    enum Key { BlockV4, BlockV6, ServiceV4, ServiceV6, DhcpV4, DhcpV6, Dhcp6V4, Dhcp6V6, Captive, DnsV4, DnsV6,
               ResolverDnsV4, ResolverDnsV6, LanV4, LanV6, KeyCount };

    struct BlockPlan;
    BlockPlan planBlock(const std::string& interfaceGuid, IHLXVpnProtocolDriver* protocol);
    void resolveAdapter(const std::string& interfaceGuid, BlockPlan& plan);
    // The block's filters and permits into the open session and transaction; false when its
    // keys or block filters could not be had.
    bool addBlockSet(const BlockPlan& plan, bool lowered, bool allowSystemDns, IHLXVpnProtocolDriver* protocol);
    void removeBlockSet(IHLXVpnProtocolDriver* protocol);
    // What a refused rebuild puts back.
    struct Bookkeeping {
        std::array<plat::GUID, KeyCount> keys;
        std::vector<std::string> protocolExecutables;
        std::uint32_t interfaceIndex;
        std::string interfaceGuid;
        bool awaitingAdapter, systemDnsAllowed, lanRequested, captiveAdded, systemDnsAdded, resolverDnsAdded, lanAdded;
        std::vector<std::shared_ptr<AppBypassFilter>> bypassFilters;
        HLXBypassAppInfoList bypassApps;
    };
    Bookkeeping bookkeeping() const;
    void restore(const Bookkeeping& saved);
    // The display name buffer every filter record points at.
    void fillDisplay(plat::FWPM_FILTER0& filter);
    bool addAllowLanTrafficFilters(plat::FWPM_FILTER0& filter, const std::vector<HLXIpAddressInfo>& v4,
                                   const std::vector<HLXIpAddressInfo>& v6);
    void addAllowBypassAppsStep(const HLXBypassAppInfoList& apps, plat::FWPM_FILTER0& filter);
    void removeBypassAppsStep();
    void closeEngine();
    bool completeBlockForAdapter(const std::string& interfaceGuid);
    // One engine transaction per change, so the kernel takes it in one batch; a change made
    // inside another joins it. beginBatch answers whether it opened one; commitBatch closes
    // that one and answers false when the kernel refused it (then nothing of it is in force).
    bool beginBatch();
    bool commitBatch(bool opened, const char* tag);

    const SettingsManager& settings_;
    IndexResolver resolveInterfaceIndex_;
    plat::GUID sublayerKey_{};
    std::array<plat::GUID, KeyCount> keys_{};
    plat::HANDLE engine_ = nullptr;
    std::string applicationPath_;
    std::string serviceProgramPath_;
    std::string dialerProgram_;
    std::optional<std::uint32_t> resolverAccount_;
    std::vector<std::string> protocolExecutables_;
    std::uint32_t interfaceIndex_ = 0;
    std::string interfaceGuid_;
    bool blocking_ = false;
    bool awaitingAdapter_ = false;
    bool batchOpen_ = false;
    bool systemDnsAllowed_ = false;
    bool lanRequested_ = false;
    bool captiveAdded_ = false;
    bool systemDnsAdded_ = false;
    bool resolverDnsAdded_ = false;
    bool lanAdded_ = false;
    std::vector<std::shared_ptr<AppBypassFilter>> bypassFilters_;
    HLXBypassAppInfoList bypassApps_;
    std::array<char16_t, 260> displayName_{};
};
