#include "ostraservice/protection/WFPHelper.h"

#include <cstring>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXWfpAppNameHelpers.h"
#include "ostraservice/vpn/IHLXVpnProtocolDriver.h"
#include "platform/Guid.h"
#include "platform/KnownFolders.h"
#include "platform/NetLuid.h"
#include "platform/Ras.h"
#include "platform/Text.h"
#include "platform/dns/ResolverAccount.h"
#include "platform/wfp/WfpAppCgroups.h"
#include "platform/wfp/WfpCrashGuard.h"

using JV::LogLevel;
using namespace plat;

namespace {
constexpr std::size_t kSublayerDisplayUnits = 259;  // the buffer holds 260 with the terminator

// A permit or exemption meant for what the service runs: no other process of that file
// (another user's copy of the same program) is let through by it.
void limitToOwnProcesses(const plat::FWP_BYTE_BLOB& blob) {
    plat::wfp::limitAppToOwnProcesses(std::vector<std::uint8_t>(blob.data, blob.data + blob.size));
}
}  // namespace

WFPHelper::WFPHelper(const SettingsManager& settings, IndexResolver resolveInterfaceIndex)
    : settings_(settings), resolveInterfaceIndex_(std::move(resolveInterfaceIndex)),
      serviceProgramPath_(plat::modulePath()), dialerProgram_(plat::rasDialerProgram()),
      resolverAccount_(plat::dns::systemResolverAccount()) {}

std::u16string WFPHelper::getSublayerDisplayName() const {
    const std::string name = HLXCustomizationConfig::sdkProductName();
    std::u16string wide;
    for (const char c : name) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    if (wide.size() > kSublayerDisplayUnits) {
        // The filter's display buffer is fixed; a longer product name is cut rather than overrun.
        HLXLogLine(LogLevel::Warning, "WFPHelper::getSublayerDisplayName")
            << "Product name too long for the sublayer name, cut to" << kSublayerDisplayUnits << "units";
        wide.resize(kSublayerDisplayUnits);
    }
    return wide;
}

void WFPHelper::fillDisplay(FWPM_FILTER0& filter) {
    const std::u16string name = getSublayerDisplayName();
    displayName_.fill(0);
    std::copy(name.begin(), name.end(), displayName_.begin());
    filter.displayData.name = displayName_.data();
    filter.displayData.description = displayName_.data();
}

bool WFPHelper::getAdapterIndex(const std::string& guid) {
    constexpr const char* tag = "WFPHelper::getAdapterIndex";
    if (guid.empty()) {
        HLXLogLine(LogLevel::Debug, tag) << "No interface guid";
        return false;
    }
    const int index = resolveInterfaceIndex_ ? resolveInterfaceIndex_(guid) : -1;
    if (index < 0) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to find adapter index";
        return false;
    }
    interfaceIndex_ = static_cast<std::uint32_t>(index);
    HLXLogLine(LogLevel::Debug, tag) << "Index for " << guid << " is " << index;
    return true;
}

void WFPHelper::closeEngine() {
    const DWORD rc = FwpmEngineClose0(engine_);
    if (rc != NO_ERROR) HLXLogLine(LogLevel::Error, kLogCategory, "WFPHelper") << "Failed to close engine: " << rc;
    engine_ = nullptr;
    batchOpen_ = false;  // an open one ends with the session
}

bool WFPHelper::beginBatch() {
    if (batchOpen_ || !engine_) return false;
    batchOpen_ = FwpmTransactionBegin0(engine_, 0) == NO_ERROR;
    return batchOpen_;
}

bool WFPHelper::commitBatch(bool opened, const char* tag) {
    if (!opened) return true;
    batchOpen_ = false;
    const DWORD rc = FwpmTransactionCommit0(engine_);
    if (rc != NO_ERROR) HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to commit filters: " << rc;
    return rc == NO_ERROR;
}

// What a block needs to know before it touches the engine: the adapter exemption, the
// protocol's programs and the bypass list.
struct WFPHelper::BlockPlan {
    bool skipAdapterFilter = false;
    bool awaitAdapter = false;
    std::vector<std::string> executables;
    HLXBypassAppInfoList apps;
};

WFPHelper::BlockPlan WFPHelper::planBlock(const std::string& interfaceGuid, IHLXVpnProtocolDriver* protocol) {
    constexpr const char* tag = "WFPHelper::block";
    BlockPlan plan;
    if (interfaceGuid.empty()) {
        if (!protocol || !protocol->canBlockWithoutInterface()) {
            HLXLogLine(LogLevel::Warning, tag) << "Empty VPN interface GUID";
            // The first connect makes the adapter: until then the tunnel is blocked with the rest.
            plan.awaitAdapter = true;
        } else {
            HLXLogLine(LogLevel::Debug, tag) << "Block without VPN interface";
        }
        plan.skipAdapterFilter = true;
    }
    if (protocol) protocol->appendExecutablePaths(plan.executables);
    plan.apps = settings_.getVpnBypassAppInfos();
    return plan;
}

void WFPHelper::resolveAdapter(const std::string& interfaceGuid, BlockPlan& plan) {
    if (plan.skipAdapterFilter) return;
    if (getAdapterIndex(interfaceGuid)) {
        interfaceGuid_ = interfaceGuid;
    } else {
        // Named but not made yet: blocked like a missing one, completed once it exists.
        plan.skipAdapterFilter = true;
        plan.awaitAdapter = true;
    }
}

bool WFPHelper::block(const std::string& interfaceGuid, bool lowered, bool allowSystemDns,
                      IHLXVpnProtocolDriver* protocol) {
    constexpr const char* tag = "WFPHelper::block";
    if (applicationPath_.empty()) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "App path not set";
        return false;
    }
    BlockPlan plan = planBlock(interfaceGuid, protocol);
    if (blocking_) {
        if (awaitingAdapter_ && !interfaceGuid.empty()) return completeBlockForAdapter(interfaceGuid);
        HLXLogLine(LogLevel::Debug, tag) << "Block already set";
        return true;
    }
    systemDnsAllowed_ = allowSystemDns;
    resolveAdapter(interfaceGuid, plan);
    HLXLogLine(LogLevel::Debug, tag) << "is lowered blocking level:" << lowered;
    if (CoCreateGuid(&sublayerKey_) != S_OK) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to create GUID for sublayer: " << E_FAIL;
        return false;
    }
    HLXLogLine(LogLevel::Debug, tag) << "Opening WFP engine";
    FWPM_SESSION0 session{};
    session.flags = FWPM_SESSION_FLAG_DYNAMIC;
    DWORD rc = FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &engine_);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to open WFP engine : " << rc;
        engine_ = nullptr;
        return false;
    }
    // Everything up to the commit reaches the kernel as one batch.
    const bool batched = beginBatch();
    FWPM_FILTER0 filter{};
    fillDisplay(filter);
    FWPM_SUBLAYER0 sublayer{};
    sublayer.subLayerKey = sublayerKey_;
    sublayer.displayData = filter.displayData;
    sublayer.weight = 0x0100;
    rc = FwpmSubLayerAdd0(engine_, &sublayer, nullptr);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to add sublayer : " << rc;
        closeEngine();
        return false;
    }
    if (!addBlockSet(plan, lowered, allowSystemDns, protocol)) {
        // A half-made block goes with the session: its filters and sublayer are dropped on close.
        FwpmFilterDeleteByKey0(engine_, &keys_[BlockV4]);
        FwpmSubLayerDeleteByKey0(engine_, &sublayerKey_);
        closeEngine();
        return false;
    }
    if (!commitBatch(batched, tag)) {
        // Refused as a whole: nothing of it is in force.
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to create block filters";
        captiveAdded_ = false;
        systemDnsAdded_ = false;
        resolverDnsAdded_ = false;
        bypassFilters_.clear();
        bypassApps_.clear();
        closeEngine();
        return false;
    }
    protocolExecutables_ = plan.executables;
    awaitingAdapter_ = plan.awaitAdapter;
    // Complete, it also takes the place of any block an ended service left: from here on a
    // crash leaves this one in force (closing the session ends it with the rest).
    const DWORD guardRc = plat::wfp::guardSessionAgainstCrash(engine_);
    if (guardRc != NO_ERROR) HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to keep block over a crash: " << guardRc;
    blocking_ = true;
    HLXLogLine(LogLevel::Info, tag) << "WFP block added";
    return true;
}

bool WFPHelper::addBlockSet(const BlockPlan& plan, bool lowered, bool allowSystemDns, IHLXVpnProtocolDriver* protocol) {
    constexpr const char* tag = "WFPHelper::block";
    std::u16string displayName = getSublayerDisplayName();
    FWPM_FILTER0 filter{};
    fillDisplay(filter);
    bool drawn = true;
    for (int k = BlockV4; k <= ResolverDnsV6; ++k) drawn = createUuidForFilter(keys_[k]) && drawn;
    if (!drawn) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to create GUID for filters";
        return false;
    }
    filter.action.type = FWP_ACTION_BLOCK;
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    filter.subLayerKey = sublayerKey_;
    if (!addBlockFilters(displayName, filter, plan.skipAdapterFilter, plan.executables)) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to create block filters";
        return false;
    }
    setFilterWeight(filter, 1);
    filter.action.type = FWP_ACTION_PERMIT;
    HLXLogLine(LogLevel::Debug, tag) << "Allow VelmoraService";
    addAllowVelmoraServiceFilter(filter);
    HLXLogLine(LogLevel::Debug, tag) << "Allow DHCP";
    addAllowDhcpFilters(filter);
    if (lowered) {
        HLXLogLine(LogLevel::Debug, tag) << "Allow DNS and HTTP/HTTPS for captive portal login";
        captiveAdded_ = addAllowCaptivePortalFilter(filter);
        if (!captiveAdded_) HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow DNS and HTTP: ";
    }
    if (allowSystemDns) {
        HLXLogLine(LogLevel::Debug, tag) << "Allow system DNS";
        if (!addAllowSystemDnsFilters(filter))
            HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow system DNS";
    }
    if (protocol) {
        HLXLogLine(LogLevel::Debug, tag) << "Add protocol specific filters";
        if (!protocol->block(engine_, filter))
            HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to add protocol specific filter";
    }
    HLXLogLine(LogLevel::Debug, tag) << "Allow bypass apps";
    addAllowBypassAppsStep(plan.apps, filter);
    filter.filterCondition = nullptr;
    filter.numFilterConditions = 0;
    return true;
}

bool WFPHelper::rebuild(const std::string& interfaceGuid, bool lowered, bool allowSystemDns,
                        IHLXVpnProtocolDriver* previous, IHLXVpnProtocolDriver* next) {
    constexpr const char* tag = "WFPHelper::rebuild";
    if (!blocking_ || !engine_ || batchOpen_) {
        unblock(previous);
        return block(interfaceGuid, lowered, allowSystemDns, next);
    }
    if (applicationPath_.empty()) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "App path not set";
        return false;
    }
    BlockPlan plan = planBlock(interfaceGuid, next);
    const Bookkeeping before = bookkeeping();
    // The old block's filters go and the new one's come in one batch: the kernel never holds
    // a ruleset without the block.
    if (!beginBatch()) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to begin the replacement, the old block stays";
        return false;
    }
    removeBlockSet(previous);
    systemDnsAllowed_ = allowSystemDns;
    resolveAdapter(interfaceGuid, plan);
    HLXLogLine(LogLevel::Debug, tag) << "is lowered blocking level:" << lowered;
    const bool added = addBlockSet(plan, lowered, allowSystemDns, next);
    if (!added) {
        FwpmTransactionAbort0(engine_);
        batchOpen_ = false;
    }
    if (!added || !commitBatch(true, tag)) {
        // The engine put the session back as it was at the begin: the old block stays in force.
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to replace block filters, the old block stays";
        restore(before);
        return false;
    }
    protocolExecutables_ = plan.executables;
    awaitingAdapter_ = plan.awaitAdapter;
    HLXLogLine(LogLevel::Info, tag) << "WFP block replaced";
    return true;
}

WFPHelper::Bookkeeping WFPHelper::bookkeeping() const {
    return Bookkeeping{keys_, protocolExecutables_, interfaceIndex_, interfaceGuid_, awaitingAdapter_,
                       systemDnsAllowed_, lanRequested_, captiveAdded_, systemDnsAdded_, resolverDnsAdded_, lanAdded_,
                       bypassFilters_, bypassApps_};
}

void WFPHelper::restore(const Bookkeeping& saved) {
    keys_ = saved.keys;
    protocolExecutables_ = saved.protocolExecutables;
    interfaceIndex_ = saved.interfaceIndex;
    interfaceGuid_ = saved.interfaceGuid;
    awaitingAdapter_ = saved.awaitingAdapter;
    systemDnsAllowed_ = saved.systemDnsAllowed;
    lanRequested_ = saved.lanRequested;
    captiveAdded_ = saved.captiveAdded;
    systemDnsAdded_ = saved.systemDnsAdded;
    resolverDnsAdded_ = saved.resolverDnsAdded;
    lanAdded_ = saved.lanAdded;
    bypassFilters_ = saved.bypassFilters;
    bypassApps_ = saved.bypassApps;
}

bool WFPHelper::completeBlockForAdapter(const std::string& interfaceGuid) {
    constexpr const char* tag = "WFPHelper::completeBlockForAdapter";
    // Still missing: the block stays whole, the tunnel blocked with the rest.
    if (!getAdapterIndex(interfaceGuid)) return true;
    const GUID oldV4 = keys_[BlockV4];
    const GUID oldV6 = keys_[BlockV6];
    if (!createUuidForFilter(keys_[BlockV4]) || !createUuidForFilter(keys_[BlockV6])) {
        keys_[BlockV4] = oldV4;
        keys_[BlockV6] = oldV6;
        return true;
    }
    // The block with the adapter exempt replaces the one without in one batch: no moment
    // without a block.
    const bool batched = beginBatch();
    std::u16string displayName = getSublayerDisplayName();
    FWPM_FILTER0 filter{};
    fillDisplay(filter);
    filter.action.type = FWP_ACTION_BLOCK;
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    filter.subLayerKey = sublayerKey_;
    bool added = addBlockFilters(displayName, filter, false, protocolExecutables_);
    if (added) {
        removeFilter(engine_, oldV4);
        removeFilter(engine_, oldV6);
    } else {
        // What was added of it goes; the block without the exemption stays.
        FwpmFilterDeleteByKey0(engine_, &keys_[BlockV4]);
    }
    added = commitBatch(batched, tag) && added;
    if (!added) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to exempt the VPN interface";
        keys_[BlockV4] = oldV4;
        keys_[BlockV6] = oldV6;
        return true;
    }
    interfaceGuid_ = interfaceGuid;
    awaitingAdapter_ = false;
    HLXLogLine(LogLevel::Info, tag) << "Block completed for the VPN interface";
    return true;
}

bool WFPHelper::addBlockFilters(std::u16string& displayName, FWPM_FILTER0& filter, bool skipAdapterFilter,
                                const std::vector<std::string>& executablePaths) {
    constexpr const char* tag = "WFPHelper::addBlockFilters";
    std::vector<std::shared_ptr<AppIdBlob>> appIds;  // the blobs the conditions point at
    std::vector<FWPM_FILTER_CONDITION0> conditions;
    for (const std::string& path : executablePaths) {
        HLXLogLine(LogLevel::Debug, tag) << "Getting appid for path:" << path;
        auto appId = getAppIdFromPath(toUtf16(path));
        if (!appId) {
            HLXLogLine(LogLevel::Warning, tag) << "Cannot make block filter due missing appid for path:" << path;
            HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to get appid for path";
            return false;
        }
        limitToOwnProcesses(*appId->blob());
        FWPM_FILTER_CONDITION0 c{};
        c.fieldKey = FWPM_CONDITION_ALE_APP_ID;
        c.matchType = FWP_MATCH_NOT_EQUAL;
        c.conditionValue.type = FWP_BYTE_BLOB_TYPE;
        c.conditionValue.byteBlob = appId->blob();
        conditions.push_back(c);
        appIds.push_back(std::move(appId));
    }
    FWPM_FILTER_CONDITION0 loopback{};
    loopback.fieldKey = FWPM_CONDITION_FLAGS;
    loopback.matchType = FWP_MATCH_FLAGS_NONE_SET;
    loopback.conditionValue.type = FWP_UINT32;
    loopback.conditionValue.uint32 = FWP_CONDITION_FLAG_IS_LOOPBACK;
    conditions.push_back(loopback);
    std::uint64_t luid = 0;
    if (skipAdapterFilter) {
        HLXLogLine(LogLevel::Debug, tag) << "skip adapter filter";
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "Finding luid for index:" << interfaceIndex_;
        const DWORD rc = ConvertInterfaceIndexToLuid(interfaceIndex_, &luid);
        if (rc != NO_ERROR) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to get luid, err:" << rc;
            HLXLogLine(LogLevel::Warning, tag) << "Failed to convert interface index to LUID";
            return false;
        }
        HLXLogLine(LogLevel::Debug, tag) << "luid iftype:" << luidIfType(luid) << ", luid index:" << luidNetIndex(luid);
        FWPM_FILTER_CONDITION0 c{};
        c.fieldKey = FWPM_CONDITION_IP_LOCAL_INTERFACE;
        c.matchType = FWP_MATCH_NOT_EQUAL;
        c.conditionValue.type = FWP_UINT64;
        c.conditionValue.uint64 = &luid;
        conditions.push_back(c);
    }
    filter.displayData.name = displayName.data();
    filter.displayData.description = displayName.data();
    setFilterWeight(filter, 0);
    filter.numFilterConditions = static_cast<std::uint32_t>(conditions.size());
    filter.filterCondition = conditions.data();
    HLXLogLine(LogLevel::Debug, tag) << "Adding ipv4 filter";
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    filter.filterKey = keys_[BlockV4];
    DWORD rc = FwpmFilterAdd0(engine_, &filter, nullptr, nullptr);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to add ipv4 filter: " << rc;
        filter.filterCondition = nullptr;
        return false;
    }
    HLXLogLine(LogLevel::Debug, tag) << "Adding ipv6 filter";
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V6;
    filter.filterKey = keys_[BlockV6];
    rc = FwpmFilterAdd0(engine_, &filter, nullptr, nullptr);
    filter.filterCondition = nullptr;
    filter.numFilterConditions = 0;
    // Back to the buffer that outlives this call.
    filter.displayData.name = displayName_.data();
    filter.displayData.description = displayName_.data();
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to add ipv6 filter: " << rc;
        return false;
    }
    return true;
}

// Port 53 for the dialer and the system's resolver alone: the port open to every process
// would let any program's queries (or anything sent to port 53) pass the block while dialling.
bool WFPHelper::addAllowSystemDnsFilters(FWPM_FILTER0& filter) {
    constexpr const char* tag = "WFPHelper::addAllowSystemDnsFilters";
    setFilterWeight(filter, 3);
    filter.action.type = FWP_ACTION_PERMIT;
    FWPM_FILTER_CONDITION0 conditions[2]{};
    conditions[0].fieldKey = FWPM_CONDITION_IP_REMOTE_PORT;
    conditions[0].matchType = FWP_MATCH_EQUAL;
    conditions[0].conditionValue.type = FWP_UINT16;
    conditions[0].conditionValue.uint16 = 53;
    conditions[1].matchType = FWP_MATCH_EQUAL;
    filter.numFilterConditions = 2;
    filter.filterCondition = conditions;
    bool added = true;
    std::shared_ptr<AppIdBlob> dialer;
    if (!dialerProgram_.empty()) dialer = getAppIdFromPath(toUtf16(dialerProgram_));
    if (dialer) {
        limitToOwnProcesses(*dialer->blob());
        conditions[1].fieldKey = FWPM_CONDITION_ALE_APP_ID;
        conditions[1].conditionValue.type = FWP_BYTE_BLOB_TYPE;
        conditions[1].conditionValue.byteBlob = dialer->blob();
        systemDnsAdded_ = addAllowFilter(engine_, filter, keys_[DnsV4], keys_[DnsV6]);
        added = systemDnsAdded_;
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "No dialer program to let resolve:" << dialerProgram_;
    }
    if (resolverAccount_) {
        HLXLogLine(LogLevel::Debug, tag) << "Allow the system resolver's account:" << *resolverAccount_;
        conditions[1].fieldKey = FWPM_CONDITION_ALE_USER_ID;
        conditions[1].conditionValue.type = FWP_UINT32;
        conditions[1].conditionValue.uint32 = *resolverAccount_;
        resolverDnsAdded_ = addAllowFilter(engine_, filter, keys_[ResolverDnsV4], keys_[ResolverDnsV6]);
        added = added && resolverDnsAdded_;
    }
    filter.numFilterConditions = 0;
    filter.filterCondition = nullptr;
    return added;
}

bool WFPHelper::addAllowVelmoraServiceFilter(FWPM_FILTER0& filter) {
    constexpr const char* tag = "WFPHelper::addAllowVelmoraServiceFilter";
    HLXLogLine(LogLevel::Debug, tag) << "Getting appid for jvvpnservice";
    // The program running now is the service (its installed name differs per platform).
    auto appId = getAppIdFromPath(toUtf16(serviceProgramPath_));
    if (!appId) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to get appid for VelmoraService";
        return false;
    }
    limitToOwnProcesses(*appId->blob());
    FWPM_FILTER_CONDITION0 c{};
    c.fieldKey = FWPM_CONDITION_ALE_APP_ID;
    c.matchType = FWP_MATCH_EQUAL;
    c.conditionValue.type = FWP_BYTE_BLOB_TYPE;
    c.conditionValue.byteBlob = appId->blob();
    filter.numFilterConditions = 1;
    filter.filterCondition = &c;
    const bool ok = addAllowFilter(engine_, filter, keys_[ServiceV4], keys_[ServiceV6]);
    filter.filterCondition = nullptr;
    if (!ok) HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow VelmoraService";
    return ok;
}

bool WFPHelper::addAllowDhcpFilters(FWPM_FILTER0& filter) {
    constexpr const char* tag = "WFPHelper::addAllowDhcpFilters";
    FWPM_FILTER_CONDITION0 c[2]{};
    const auto ports = [&](std::uint16_t local, std::uint16_t remote) {
        c[0].fieldKey = FWPM_CONDITION_IP_LOCAL_PORT;
        c[1].fieldKey = FWPM_CONDITION_IP_REMOTE_PORT;
        for (auto& one : c) {
            one.matchType = FWP_MATCH_EQUAL;
            one.conditionValue.type = FWP_UINT16;
        }
        c[0].conditionValue.uint16 = local;
        c[1].conditionValue.uint16 = remote;
        filter.numFilterConditions = 2;
        filter.filterCondition = c;
        filter.action.type = FWP_ACTION_PERMIT;
    };
    ports(68, 67);
    if (!addAllowFilter(engine_, filter, keys_[DhcpV4], keys_[DhcpV6]))
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow DHCP";
    HLXLogLine(LogLevel::Debug, tag) << "Allow DHCPv6";
    ports(546, 547);
    const bool ok = addAllowFilter(engine_, filter, keys_[Dhcp6V4], keys_[Dhcp6V6]);
    if (!ok) HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow DHCPv6";
    filter.filterCondition = nullptr;
    return ok;
}

bool WFPHelper::addAllowCaptivePortalFilter(FWPM_FILTER0& filter) {
    static constexpr std::uint16_t kPorts[] = {53, 80, 443, 1443, 8443, 22080};
    FWPM_FILTER_CONDITION0 c[6]{};
    for (int i = 0; i < 6; ++i) {
        c[i].fieldKey = FWPM_CONDITION_IP_REMOTE_PORT;
        c[i].matchType = FWP_MATCH_EQUAL;
        c[i].conditionValue.type = FWP_UINT16;
        c[i].conditionValue.uint16 = kPorts[i];
    }
    setFilterWeight(filter, 2);
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    filter.action.type = FWP_ACTION_PERMIT;
    filter.numFilterConditions = 6;
    filter.filterCondition = c;
    filter.filterKey = keys_[Captive];
    const bool ok = FwpmFilterAdd0(engine_, &filter, nullptr, nullptr) == NO_ERROR;
    filter.filterCondition = nullptr;
    return ok;
}

bool WFPHelper::addFilter(HANDLE engine, FWPM_FILTER0& filter, const GUID& layer, const GUID& key) {
    filter.layerKey = layer;
    filter.filterKey = key;
    const DWORD rc = FwpmFilterAdd0(engine, &filter, nullptr, nullptr);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, "WFPHelper::addFilter") << "Failed to add filter: " << rc;
        return false;
    }
    return true;
}

bool WFPHelper::addAllowFilter(HANDLE engine, FWPM_FILTER0& filter, const GUID& v4Key, const GUID& v6Key) {
    constexpr const char* tag = "WFPHelper::addAllowFilter";
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    filter.filterKey = v4Key;
    DWORD rc = FwpmFilterAdd0(engine, &filter, nullptr, nullptr);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow IPv4: " << rc;
        return false;
    }
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V6;
    filter.filterKey = v6Key;
    rc = FwpmFilterAdd0(engine, &filter, nullptr, nullptr);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to allow IPv6: " << rc;
        return false;
    }
    return true;
}

bool WFPHelper::createUuidForFilter(GUID& key) {
    const HRESULT rc = CoCreateGuid(&key);
    if (rc != S_OK) {
        HLXLogLine(LogLevel::Fatal, kLogCategory, "WFPHelper::createUuidForFilter") << "Failed to create GUID for filter: " << rc;
        return false;
    }
    return true;
}

bool WFPHelper::removeFilter(HANDLE engine, const GUID& key) {
    const DWORD rc = FwpmFilterDeleteByKey0(engine, &key);
    if (rc != NO_ERROR) {
        HLXLogLine(LogLevel::Error, kLogCategory, "WFPHelper::removeFilter") << "Failed to delete allow filter: " << rc;
        return false;
    }
    return true;
}

void WFPHelper::setFilterWeight(FWPM_FILTER0& filter, std::uint8_t weight) {
    filter.weight.type = FWP_UINT8;
    filter.weight.uint8 = weight;
}

void WFPHelper::unblock(IHLXVpnProtocolDriver* protocol) {
    constexpr const char* tag = "WFPHelper::unblock";
    if (!blocking_) {
        HLXLogLine(LogLevel::Debug, tag) << "Block is not set";
        return;
    }
    blocking_ = false;
    awaitingAdapter_ = false;
    // Lifted on purpose: nothing of it is to outlive a crash from here on.
    plat::wfp::dropCrashGuard();
    // The deletions reach the kernel as one batch.
    const bool batched = beginBatch();
    removeBlockSet(protocol);
    commitBatch(batched, tag);
    HLXLogLine(LogLevel::Debug, tag) << "Deleting sublayer";
    const DWORD rc = FwpmSubLayerDeleteByKey0(engine_, &sublayerKey_);
    if (rc != NO_ERROR) HLXLogLine(LogLevel::Warning, tag) << "Failed to delete sublayer: " << rc;
    HLXLogLine(LogLevel::Debug, tag) << "Closing engine";
    closeEngine();
    HLXLogLine(LogLevel::Info, tag) << "WFP block removed";
}

void WFPHelper::removeBlockSet(IHLXVpnProtocolDriver* protocol) {
    constexpr const char* tag = "WFPHelper::unblock";
    struct Step {
        Key key;
        const char* before;
        const char* failure;
        bool run;
    };
    const Step steps[] = {
        {BlockV4, "Deleting ipv4 filter", "Failed to delete ipv4 filter", true},
        {BlockV6, "Deleting ipv6 filter", "Failed to delete ipv6 filter", true},
        {ServiceV4, "Deleting allow ipv4 VelmoraService filter", "Failed to delete allow ipv4 VelmoraService filter", true},
        {ServiceV6, "Deleting allow ipv6 VelmoraService filter", "Failed to delete allow ipv6 VelmoraService filter ", true},
        {DhcpV4, "Deleting allow ipv4 DHCP filter", "Failed to delete allow DHCP ipv4 filter", true},
        {DhcpV6, "Deleting allow ipv6 DHCP filter", "Failed to delete allow DHCP ipv6 filter", true},
        {Dhcp6V4, "Deleting allow ipv4 DHCPv6 filter", "Failed to delete allow DHCPv6 ipv4 filter", true},
        {Dhcp6V6, "Deleting allow ipv6 DHCPv6 filter", "Failed to delete allow DHCPv6 ipv6 filter", true},
        {Captive, "Deleting allow DNS and HTTP filter", "Failed to delete allow DNS and HTTP filter", captiveAdded_},
        {DnsV4, "Deleting allow ipv4 system DNS filter", "Failed to delete allow system DNS ipv4 filter", systemDnsAdded_},
        {DnsV6, "Deleting allow ipv6 system DNS filter", "Failed to delete allow system DNS ipv6 filter", systemDnsAdded_},
        {ResolverDnsV4, "Deleting allow ipv4 system resolver DNS filter", "Failed to delete allow system resolver DNS ipv4 filter",
         resolverDnsAdded_},
        {ResolverDnsV6, "Deleting allow ipv6 system resolver DNS filter", "Failed to delete allow system resolver DNS ipv6 filter",
         resolverDnsAdded_},
    };
    for (const Step& step : steps) {
        if (!step.run) continue;
        HLXLogLine(LogLevel::Debug, tag) << step.before;
        if (FwpmFilterDeleteByKey0(engine_, &keys_[step.key]) != NO_ERROR)
            HLXLogLine(LogLevel::Error, kLogCategory, tag) << step.failure;
    }
    captiveAdded_ = false;
    systemDnsAdded_ = false;
    resolverDnsAdded_ = false;
    removeBypassAppsStep();
    removeLanTrafficPermitFilter();
    if (protocol) {
        HLXLogLine(LogLevel::Debug, tag) << "Remove protocol specific filters";
        if (!protocol->unblock(engine_))
            HLXLogLine(LogLevel::Error, kLogCategory, tag) << "Failed to remove protocol specific filter";
    }
}
