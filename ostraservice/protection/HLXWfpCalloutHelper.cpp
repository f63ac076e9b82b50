/*
 * Sends chosen applications around the tunnel by having a callout driver rebind their sockets to
 * an address of an interface that has a gateway. A start picks the bind addresses, makes sure the
 * driver's service runs, opens an engine session with its own sublayer, then adds provider,
 * context, callouts and per-application filters in one transaction. The engine handle, the object
 * keys, the list of added filters and the addresses in force are shared state: the creating
 * methods fill them and closeWfp uses them to take everything down. A repeated start with the same
 * applications and addresses changes nothing, while a different one tears down the old session
 * first.
 */
#include "ostraservice/protection/HLXWfpCalloutHelper.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "common/customization/HLXCustomizationConfig.h"
#include "common/logging/HLXLogLine.h"
#include "common/paths/HLXFilePath.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXNetworkInfoProvider.h"
#include "ostraservice/protection/HLXWfpAddressHelpers.h"
#include "ostraservice/protection/HLXWfpAppNameHelpers.h"
#include "platform/Guid.h"
#include "platform/Text.h"
#include "platform/wfp/WfpAppCgroups.h"
#include "platform/wfp/WfpCalloutDriver.h"

using JV::LogLevel;
using namespace plat;

namespace {

// Goes with the error and fatal log lines of this class; its info and warning lines are logged
// without a category.
constexpr const char* kBypassCategory = "vpnsdk_bypass_event";
// The name buffers hold 260 units, so 259 leaves one zero at the end as terminator. Raising this
// without enlarging the buffers would make the std::copy calls overrun them.
constexpr std::size_t kCalloutDisplayUnits = 259;

std::u16string displayName(const char* suffix) {
    std::u16string wide;
    // Each byte becomes one UTF-16 unit. The step through unsigned char stops sign extension where
    // char is signed: byte 0xE9 becomes 0x00E9 and not 0xFFE9.
    for (const char c : HLXCustomizationConfig::sdkProductName() + suffix)
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    if (wide.size() > kCalloutDisplayUnits) wide.resize(kCalloutDisplayUnits);  // the record's buffer is fixed
    return wide;
}

// Gives the dotted form for the log. INET_ADDRSTRLEN has room for the longest IPv4 text and its
// terminator, and the zeroed buffer reads as an empty string until it is written.
std::string v4Text(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// Owns a service-manager handle.
struct ScHandle {
    // Closed exactly once, by the destructor. Do not copy a ScHandle, since both copies would
    // close the same handle.
    SC_HANDLE handle = nullptr;
    ~ScHandle() {
        if (handle) CloseServiceHandle(handle);
    }
};

}  // namespace

// The IPv6 query holds a reference to the agent, not a copy, so the agent must outlive every call
// to startWfpCalloutRedirection on this helper.
HLXWfpCalloutHelper::HLXWfpCalloutHelper(IHLXServiceStateProvider& agent, const std::string& driverServiceName)
    : ipv6Supported_(agentIpv6Query(agent)), driverServiceName_(toUtf16(driverServiceName)) {
    // The driver stand-in runs inside the service.
    wfp::registerCalloutDriverImage();
    // Builds a new info provider for each call, so every start sees the addresses of that moment
    // and not those from construction.
    addresses_ = [] { return HLXNetworkInfoProvider().getCurrentIpAddresses(std::string(), false); };
    // A steady clock, because waitForServiceStateChange subtracts two readings: a change of the
    // system time must neither cut a wait short nor stretch it.
    clock_.nowMs = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    clock_.sleepMs = [](std::uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// closeWfp reads the filter keys out of filters_, so the session has to be closed before the lists
// are cleared.
HLXWfpCalloutHelper::~HLXWfpCalloutHelper() {
    closeWfp();
    filters_.clear();
    apps_.clear();
}

std::u16string HLXWfpCalloutHelper::getSublayerDisplayName() { return displayName(" App Filtering"); }
std::u16string HLXWfpCalloutHelper::getProviderDisplayName() { return displayName(" Firewall Provider"); }
std::u16string HLXWfpCalloutHelper::getProviderContextDisplayName() { return displayName(" WFP Provider Context"); }
std::u16string HLXWfpCalloutHelper::getCalloutDisplayName() { return displayName(" WFP Callout"); }

// The first record that passes wins, so the order of the list decides between several interfaces.
// Link-local addresses, IPv6 records and addresses without a gateway are passed over, and a text
// that cannot be converted moves the search on instead of ending it.
bool HLXWfpCalloutHelper::findIpv4AddressForBypassInterface(const std::vector<HLXIpAddressInfo>& list,
                                                            sockaddr_in& out) {
    for (const auto& record : list) {
        if (HLXNetworkInfoProvider::isLinkLocalAddress(record) || record.isIpv6 || record.gateway.empty()) continue;
        if (!HLXWfpAddressHelpers::convertIpv4Address(record.addressWithoutZone(), out)) continue;
        HLXLogLine(LogLevel::Info, "HLXWfpCalloutHelper::findIpv4AddressForBypassInterface")
            << "Using bypass bind IP address:" << record.address;
        return true;
    }
    return false;
}

// Same search as for IPv4, first match wins. With temporaryOnly set, only records marked temporary
// count; without it both kinds do, so a caller who prefers temporary addresses has to ask twice,
// first with true and then with false.
bool HLXWfpCalloutHelper::doFindIpv6AddressForBypassInterface(const std::vector<HLXIpAddressInfo>& list,
                                                              sockaddr_in6& out, bool temporaryOnly) {
    for (const auto& record : list) {
        if (HLXNetworkInfoProvider::isLinkLocalAddress(record) || !record.isIpv6 || record.gateway.empty()) continue;
        if (temporaryOnly && !record.isTemporary) continue;
        if (!HLXWfpAddressHelpers::convertIpv6Address(record.addressWithoutZone(), out)) continue;
        HLXLogLine(LogLevel::Info, "HLXWfpCalloutHelper::doFindIpv6AddressForBypassInterface")
            << "Using bypass bind IP address:" << record.address;
        return true;
    }
    return false;
}

// Returns true when redirection is in force afterwards, whether newly built or already matching.
// The addresses are looked up before any running session is touched, so that new and current state
// can be compared first.
bool HLXWfpCalloutHelper::startWfpCalloutRedirection(const HLXBypassAppInfoList& apps) {
    constexpr const char* tag = "HLXWfpCalloutHelper::startWfpCalloutRedirection";
    const std::vector<HLXIpAddressInfo> list = addresses_ ? addresses_() : std::vector<HLXIpAddressInfo>();
    sockaddr_in ipv4{};
    // The IPv4 address is mandatory, as the provider context and the two IPv4 callouts are built
    // on it. A missing IPv6 address further down only switches IPv6 off.
    if (!findIpv4AddressForBypassInterface(list, ipv4)) {
        HLXLogLine(LogLevel::Warning, tag) << "Could not find IPv4 address for bypass bind";
        return false;
    }
    // An empty query counts as no IPv6 support. From here on ipv6On can only go from true to
    // false: by the setting, or because no usable address turns up.
    bool ipv6On = ipv6Supported_ && ipv6Supported_();
    std::optional<sockaddr_in6> ipv6;
    if (ipv6On) {
        const SettingsManager& settings = SettingsManager::instance();
        if (!settings.getBoolValueOrDefault("WfpCalloutIpv6Supported", true)) {
            HLXLogLine(LogLevel::Info, tag) << "Callout for IPv6 disabled via settings";
            ipv6On = false;
        } else {
            sockaddr_in6 found{};
            const bool preferTemporary = settings.getBoolValueOrDefault("WfpCalloutPreferTempIpv6Addr", true);
            // The temporary pass runs first when it is preferred. If it finds nothing, or is not
            // wanted, the second pass takes the first usable address of either kind.
            if ((preferTemporary && doFindIpv6AddressForBypassInterface(list, found, true)) ||
                doFindIpv6AddressForBypassInterface(list, found, false)) {
                ipv6 = found;
            } else {
                HLXLogLine(LogLevel::Info, tag) << "Could not find IPv6 address for bypass bind";
                ipv6On = false;
            }
        }
    }
    if (redirectionActive_) {
        // Stays all zero when IPv6 is off, which is also what createCalloutFilters stores in
        // currentIpv6_ in that case. Off compared with off is therefore equal, while going from on
        // to off counts as a change and forces a rebuild.
        std::array<std::uint8_t, 16> newIpv6{};
        if (ipv6On && ipv6) std::memcpy(newIpv6.data(), &ipv6->sin6_addr, 16);
        // Only the addresses are compared, not ports or other socket fields. All three checks must
        // hold, because the filters depend on the application list and the provider context on
        // both addresses.
        if (bypassAppListsEqual(apps_, apps) && ipv4.sin_addr.s_addr == currentIpv4_.sin_addr.s_addr &&
            newIpv6 == currentIpv6_) {
            HLXLogLine(LogLevel::Info, tag) << "correct redirection already enabled";
            return true;
        }
        HLXLogLine(LogLevel::Info, tag) << "Changes in bypass apps list or bind address, stop old redirections first";
        // The old session has to go before the new one is built: initWfp returns early while
        // engine_ is set and would draw no new sublayer. closeWfp does not touch
        // redirectionActive_, so it is reset here.
        apps_.clear();
        closeWfp();
        redirectionActive_ = false;
    }
    // Comes before initWfp, so a driver service that cannot be started ends the attempt before a
    // new session is opened.
    if (!startWfpCalloutService()) {
        HLXLogLine(LogLevel::Warning, tag) << "Service not running and couldn't be started";
        return false;
    }
    // Kept even if the steps below fail. That does no harm, since apps_ is only compared while
    // redirectionActive_ is true.
    apps_ = apps;
    if (initWfp()) {
        // The objects reach the kernel (and the routing) as one batch; refused, none is in force.
        const bool batched = FwpmTransactionBegin0(engine_, 0) == NO_ERROR;
        // Runs whether or not the transaction could be opened; without one the objects are simply
        // added outside a batch.
        redirectionActive_ = createCalloutFilters(apps_, ipv4, ipv6, ipv6On);
        // An opened transaction is committed even when createCalloutFilters returned false, so
        // that the deletions in closeWfp run outside it. A failed commit overrides a successful
        // build, since the filters are then not in force.
        if (batched) {
            const DWORD committed = FwpmTransactionCommit0(engine_);
            if (committed != NO_ERROR) {
                HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to commit callout filters: " << committed;
                redirectionActive_ = false;
            }
        }
    }
    HLXLogLine(LogLevel::Info, tag) << "is enabled:" << (redirectionActive_ ? "yes" : "no");
    // Also reached when initWfp failed. It leaves engine_ null in that case, and closeWfp returns
    // at once.
    if (!redirectionActive_) {
        HLXLogLine(LogLevel::Info, tag) << "Redirection didn't succeed, close wfp handles";
        closeWfp();
    }
    return redirectionActive_;
}

void HLXWfpCalloutHelper::placeBypassedProgramsAtStart(const HLXBypassAppInfoList& apps) {
    constexpr const char* tag = "HLXWfpCalloutHelper::placeBypassedProgramsAtStart";
    // A set of byte strings, so two list entries that lead to the same application id are handed
    // over once.
    std::set<std::vector<std::uint8_t>> ids;
    for (const auto& app : apps) {
        if (!app || app->getType() != HLXBypassAppType::DesktopApp) continue;
        // The path goes through the same conversion as in createCalloutFilters. Keep the two
        // alike, or the ids held here would no longer match the ids in the filter conditions.
        const auto appId = getAppIdFromPath(toUtf16(HLXFilePath(app->getIdentifier()).forwardSlashPath()));
        if (!appId) continue;
        const FWP_BYTE_BLOB& blob = *appId->blob();
        // Copies the bytes out, because the blob belongs to appId, which is released at the end of
        // this round.
        ids.emplace(blob.data, blob.data + blob.size);
    }
    const int error = plat::wfp::keepAppCgroups(ids);
    if (error == 0) {
        HLXLogLine(LogLevel::Debug, tag) << "programs placed at their start:" << ids.size();
    } else {
        HLXLogLine(LogLevel::Warning, tag)
            << "Bypassed programs cannot be held at their start (error " << error
            << "): they are moved when their filters are added, and sockets they made before stay in the tunnel";
    }
}

// May be called at any time: with nothing active it clears the list and reports success. Otherwise
// the result is that of closing the engine, and redirection counts as off whatever that result is.
bool HLXWfpCalloutHelper::stopWfpCalloutRedirection() {
    apps_.clear();
    if (redirectionActive_) {
        const bool closed = closeWfp();
        redirectionActive_ = false;
        return closed;
    }
    HLXLogLine(LogLevel::Info, "HLXWfpCalloutHelper::stopWfpCalloutRedirection") << "redirection not enabled";
    return true;
}

bool HLXWfpCalloutHelper::initWfp() {
    constexpr const char* tag = "HLXWfpCalloutHelper::initWfp";
    // An open engine already has its sublayer, so a second call must not add another or replace
    // sublayerKey_, which closeWfp needs for the deletion.
    if (engine_) {
        HLXLogLine(LogLevel::Info, tag) << "Wfp already initialized";
        return true;
    }
    // The callout keys are fixed by configuration, while the sublayer, provider and context keys
    // are drawn anew for each session. One key that cannot be parsed fails the whole step, before
    // an engine is opened.
    const bool parsed =
        CLSIDFromString(toUtf16(HLXCustomizationConfig::wfpCalloutBindV4()).c_str(), &calloutBindV4_) == S_OK &&
        CLSIDFromString(toUtf16(HLXCustomizationConfig::wfpCalloutConnectV4()).c_str(), &calloutConnectV4_) == S_OK &&
        CLSIDFromString(toUtf16(HLXCustomizationConfig::wfpCalloutBindV6()).c_str(), &calloutBindV6_) == S_OK &&
        CLSIDFromString(toUtf16(HLXCustomizationConfig::wfpCalloutConnectV6()).c_str(), &calloutConnectV6_) == S_OK;
    if (!parsed) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to init callout guids";
        return false;
    }
    const HRESULT drawn = CoCreateGuid(&sublayerKey_);
    if (drawn != S_OK) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to create GUID for sublayer: " << drawn;
        return false;
    }
    HLXLogLine(LogLevel::Info, tag) << "Opening WFP engine";
    FWPM_SESSION0 session{};
    // A dynamic session ties its objects to its lifetime: the engine removes them when the session
    // ends, even if the process dies without reaching closeWfp.
    session.flags = FWPM_SESSION_FLAG_DYNAMIC;
    const DWORD opened = FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, &engine_);
    if (opened != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to open WFP engine : " << opened;
        // Null is how the other methods recognise a closed engine, so no leftover handle value may
        // stay here after a failure.
        engine_ = nullptr;
        return false;
    }
    std::u16string name = getSublayerDisplayName();
    // Clearing first matters because the copy brings no terminator: a shorter name would otherwise
    // run on into the rest of an earlier one.
    displayName_.fill(0);
    std::copy(name.begin(), name.end(), displayName_.begin());
    FWPM_SUBLAYER0 sublayer{};
    sublayer.subLayerKey = sublayerKey_;
    sublayer.displayData.name = displayName_.data();
    sublayer.displayData.description = displayName_.data();
    sublayer.weight = 0x0102;
    const DWORD added = FwpmSubLayerAdd0(engine_, &sublayer, nullptr);
    if (added != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to add sublayer : " << added;
        // Without closing and resetting here, the next initWfp would take the engine for
        // initialized and carry on without a sublayer.
        FwpmEngineClose0(engine_);
        engine_ = nullptr;
        return false;
    }
    return true;
}

// Draws the keys for the provider and its context. The keys of the filters themselves come from
// the AppBypassFilter objects.
bool HLXWfpCalloutHelper::createUuidForFilter(GUID& key) {
    const HRESULT result = CoCreateGuid(&key);
    if (result == S_OK) return true;
    HLXLogLine(LogLevel::Fatal, kBypassCategory, "HLXWfpCalloutHelper::createUuidForFilter")
        << "Failed to create GUID for filter: " << result;
    return false;
}

// The record only points at the name buffer and the key copy on this stack frame, so both have to
// live until FwpmCalloutAdd0 returns. The layer must be the one the callout's filters are added
// to.
bool HLXWfpCalloutHelper::addCallout(HANDLE engine, const GUID& provider, const GUID& layer, const GUID& callout) {
    std::array<char16_t, 260> name{};
    const std::u16string text = getCalloutDisplayName();
    std::copy(text.begin(), text.end(), name.begin());
    GUID providerKey = provider;
    FWPM_CALLOUT0 record{};
    record.calloutKey = callout;
    record.displayData.name = name.data();
    record.displayData.description = name.data();
    // Needed because the filters that use this callout carry a provider context, which is how the
    // bind addresses reach the driver.
    record.flags = FWPM_CALLOUT_FLAG_USES_PROVIDER_CONTEXT;
    record.providerKey = &providerKey;
    record.applicableLayer = layer;
    const DWORD result = FwpmCalloutAdd0(engine, &record, nullptr, nullptr);
    if (result == ERROR_SUCCESS) return true;
    HLXLogLine(LogLevel::Error, kBypassCategory, "HLXWfpCalloutHelper::addCallout") << "Failed to add callout: " << result;
    return false;
}

// Fills in what differs from call to call, so one filter record can serve several layers and
// applications. The caller must already have set the name, weight, condition and action type.
bool HLXWfpCalloutHelper::addFilter(HANDLE engine, const GUID& provider, const GUID& providerContext,
                                    FWPM_FILTER0& filter, const GUID& layer, const GUID& callout,
                                    const GUID& filterKey) {
    GUID providerKey = provider;
    filter.layerKey = layer;
    // For a callout action this field carries the key of the callout to run.
    filter.action.filterType = callout;
    filter.flags = FWPM_FILTER_FLAG_HAS_PROVIDER_CONTEXT;
    filter.providerKey = &providerKey;
    filter.subLayerKey = sublayerKey_;
    filter.providerContextKey = providerContext;
    filter.filterKey = filterKey;
    const DWORD result = FwpmFilterAdd0(engine, &filter, nullptr, nullptr);
    // The record outlives this call but providerKey does not, so the pointer is cleared before it
    // can dangle.
    filter.providerKey = nullptr;
    if (result == ERROR_SUCCESS) return true;
    HLXLogLine(LogLevel::Error, kBypassCategory, "HLXWfpCalloutHelper::addFilter") << "Failed to add filter: " << result;
    return false;
}

// Needs no provider, context or callout, because blocking is done by the engine itself. The caller
// sets the block action and the condition beforehand.
bool HLXWfpCalloutHelper::addBlockFilter(HANDLE engine, FWPM_FILTER0& filter, const GUID& layer,
                                         const GUID& filterKey) {
    filter.layerKey = layer;
    filter.subLayerKey = sublayerKey_;
    filter.filterKey = filterKey;
    const DWORD result = FwpmFilterAdd0(engine, &filter, nullptr, nullptr);
    if (result == ERROR_SUCCESS) return true;
    HLXLogLine(LogLevel::Warning, "HLXWfpCalloutHelper::addBlockFilter") << "Failed to add block filter: " << result;
    return false;
}

// A failure is logged and reported but has no further effect, so closeWfp can go on with the
// remaining objects.
bool HLXWfpCalloutHelper::removeFilter(HANDLE engine, const GUID& key) {
    const DWORD result = FwpmFilterDeleteByKey0(engine, &key);
    if (result == ERROR_SUCCESS) return true;
    HLXLogLine(LogLevel::Error, kBypassCategory, "HLXWfpCalloutHelper::removeFilter") << "Failed to delete filter: " << result;
    return false;
}

bool HLXWfpCalloutHelper::removeCallout(HANDLE engine, const GUID& key) {
    const DWORD result = FwpmCalloutDeleteByKey0(engine, &key);
    if (result == ERROR_SUCCESS) return true;
    HLXLogLine(LogLevel::Error, kBypassCategory, "HLXWfpCalloutHelper::removeCallout")
        << "Failed to delete callout: " << result;
    return false;
}

// Adds the objects in the order in which they refer to each other: provider, context, callouts,
// filters. A failure in the shared objects returns false and leaves the cleanup to the caller
// through closeWfp; a failure for one application only skips that application or its remaining
// filters. Needs an open engine and the keys set by initWfp.
bool HLXWfpCalloutHelper::createCalloutFilters(const HLXBypassAppInfoList& apps, const sockaddr_in& ipv4,
                                               const std::optional<sockaddr_in6>& ipv6, bool ipv6On) {
    constexpr const char* tag = "HLXWfpCalloutHelper::createCalloutFilters";
    filters_.clear();
    // The context: IPv4 in host order stored little-endian, flags, then IPv6.
    bindContext_.fill(0);
    const std::uint32_t host = ntohl(ipv4.sin_addr.s_addr);
    for (int i = 0; i < 4; ++i) bindContext_[i] = static_cast<std::uint8_t>(host >> (8 * i));
    if (ipv6 && ipv6On) {
        HLXLogLine(LogLevel::Info, tag) << "Set IPv6 bind address to provider context";
        // Byte 4 marks the IPv6 address as present and bytes 5 to 7 stay zero. The address fills
        // bytes 8 to 23 in network order, which uses up the 24 bytes exactly.
        bindContext_[4] = 1;
        std::memcpy(bindContext_.data() + 8, &ipv6->sin6_addr, 16);
    } else {
        HLXLogLine(LogLevel::Info, tag) << "Not setting IPv6 bind address to provider context";
    }
    if (!createUuidForFilter(providerContextKey_) || !createUuidForFilter(providerKey_)) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to create GUID for filters";
        return false;
    }
    std::array<char16_t, 260> providerName{}, contextName{};
    const std::u16string providerText = getProviderDisplayName(), contextText = getProviderContextDisplayName();
    std::copy(providerText.begin(), providerText.end(), providerName.begin());
    std::copy(contextText.begin(), contextText.end(), contextName.begin());
    FWPM_PROVIDER0 provider{};
    provider.providerKey = providerKey_;
    provider.displayData.name = providerName.data();
    provider.displayData.description = providerName.data();
    const DWORD providerResult = FwpmProviderAdd0(engine_, &provider, nullptr);
    if (providerResult != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to create provider, err:" << providerResult;
        HLXLogLine(LogLevel::Warning, tag) << "Failed to create provider";
        return false;
    }
    // The blob only points into bindContext_ and owns nothing, so the member must not change
    // before the context has been added.
    FWP_BYTE_BLOB blob{static_cast<std::uint32_t>(bindContext_.size()), bindContext_.data()};
    FWPM_PROVIDER_CONTEXT0 context{};
    context.providerContextKey = providerContextKey_;
    context.displayData.name = contextName.data();
    context.displayData.description = contextName.data();
    context.providerKey = &providerKey_;
    context.type = FWPM_GENERAL_CONTEXT;
    context.dataBuffer = &blob;
    const DWORD contextResult = FwpmProviderContextAdd0(engine_, &context, nullptr, nullptr);
    if (contextResult != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to create provider context: " << contextResult;
        HLXLogLine(LogLevel::Warning, tag) << "Failed to create provider context";
        return false;
    }
    HLXLogLine(LogLevel::Info, tag) << "Curr IPv4 address:" << v4Text(ipv4);
    // Remembered for the comparison at the next start. If a later step fails, closeWfp clears both
    // addresses again.
    currentIpv4_ = ipv4;
    currentIpv6_.fill(0);
    if (ipv6On && ipv6) {
        std::memcpy(currentIpv6_.data(), &ipv6->sin6_addr, 16);
        HLXLogLine(LogLevel::Info, tag) << "Curr IPv6 address: (first and last byte):" << int(currentIpv6_[0]) << "-"
                                        << int(currentIpv6_[15]);
    }
    if (!addCallout(engine_, providerKey_, FWPM_LAYER_ALE_BIND_REDIRECT_V4, calloutBindV4_)) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to create rebind callout";
        return false;
    }
    if (!addCallout(engine_, providerKey_, FWPM_LAYER_ALE_CONNECT_REDIRECT_V4, calloutConnectV4_)) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to create connect callout";
        return false;
    }
    // IPv6 callouts are added only with an address to bind to. Failing here fails the whole build,
    // unlike a failed IPv6 filter further down, which is only logged.
    if (ipv6On) {
        if (!addCallout(engine_, providerKey_, FWPM_LAYER_ALE_BIND_REDIRECT_V6, calloutBindV6_)) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to create rebind ipv6 callout";
            return false;
        }
        if (!addCallout(engine_, providerKey_, FWPM_LAYER_ALE_CONNECT_REDIRECT_V6, calloutConnectV6_)) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to create connect ipv6 callout";
            return false;
        }
        HLXLogLine(LogLevel::Info, tag) << "IPv6 callouts added";
        // Tells closeWfp that there are IPv6 callouts to delete.
        ipv6CalloutsAdded_ = true;
    }
    std::array<char16_t, 260> filterName{};
    const std::u16string filterText = getSublayerDisplayName();
    std::copy(filterText.begin(), filterText.end(), filterName.begin());
    FWPM_FILTER0 calloutFilter{}, blockFilter{};
    // Both records are templates reused for every application. They point at filterName, which
    // therefore has to outlive the loop, and their single condition is filled in per application.
    for (FWPM_FILTER0* f : {&calloutFilter, &blockFilter}) {
        f->displayData.name = filterName.data();
        f->displayData.description = filterName.data();
        f->subLayerKey = sublayerKey_;
        f->weight.type = FWP_UINT8;
        f->weight.uint8 = 10;
        f->numFilterConditions = 1;
    }
    blockFilter.action.type = FWP_ACTION_BLOCK;
    for (const auto& app : apps) {
        // Two objects per application, because each filter needs a key of its own: one supplies
        // the keys for the bind layers, the other those for the connect layers.
        auto bind = AppBypassFilter::create(app);
        auto connect = AppBypassFilter::create(app);
        FWPM_FILTER_CONDITION0 condition{};
        // Declared outside the branches on purpose: the condition holds bare pointers into the sid
        // or the id blob, which must stay alive until the last filter of this round is added.
        std::shared_ptr<SidWrapper> sid;
        std::shared_ptr<AppIdBlob> appId;
        std::string name;
        if (bind->isContainerApp()) {
            name = toUtf8(bind->getIdentifier());
            HLXLogLine(LogLevel::Info, tag) << "Getting sid for app:" << name;
            sid = bind->getSidOfContainerApp();
            if (!sid) {
                HLXLogLine(LogLevel::Warning, tag) << "Failed to get sid for app:" << name << ", err:" << 0;
                continue;
            }
            condition.fieldKey = FWPM_CONDITION_ALE_PACKAGE_ID;
            condition.conditionValue.type = FWP_SID;
            condition.conditionValue.sid = sid->get();
        } else if (bind->isDesktopApp()) {
            name = HLXFilePath(app->getIdentifier()).forwardSlashPath();
            HLXLogLine(LogLevel::Info, tag) << "Getting appid for path:" << name;
            appId = getAppIdFromPath(toUtf16(name));
            if (!appId) {
                HLXLogLine(LogLevel::Warning, tag) << "Cannot create callout due missing appid for path:" << name;
                continue;
            }
            condition.fieldKey = FWPM_CONDITION_ALE_APP_ID;
            condition.conditionValue.type = FWP_BYTE_BLOB_TYPE;
            condition.conditionValue.byteBlob = appId->blob();
        } else {
            HLXLogLine(LogLevel::Warning, tag) << "Unsupported app type";
            continue;
        }
        condition.matchType = FWP_MATCH_EQUAL;
        // The condition is local to the round, so both templates have to be pointed at the new one
        // before any filter is added.
        calloutFilter.filterCondition = &condition;
        blockFilter.filterCondition = &condition;
        calloutFilter.action.type = FWP_ACTION_CALLOUT_TERMINATING;
        if (!addFilter(engine_, providerKey_, providerContextKey_, calloutFilter, FWPM_LAYER_ALE_BIND_REDIRECT_V4,
                       calloutBindV4_, bind->getFilterKey())) {
            HLXLogLine(LogLevel::Warning, tag) << "Could not add bind filter for app:" << name;
            continue;
        }
        // An object joins filters_ only after its IPv4 filter went in, so closeWfp does not try to
        // delete an IPv4 filter that was refused.
        filters_.push_back(bind);
        if (!addFilter(engine_, providerKey_, providerContextKey_, calloutFilter, FWPM_LAYER_ALE_CONNECT_REDIRECT_V4,
                       calloutConnectV4_, connect->getFilterKey())) {
            HLXLogLine(LogLevel::Warning, tag) << "Could not add connect filter for app:" << name;
            continue;
        }
        filters_.push_back(connect);
        // With IPv6 off the context holds no IPv6 address to rebind to, so the application's IPv6
        // listens and connects are blocked instead. A refused block is only logged, and the IPv4
        // redirection stays.
        if (!ipv6On) {
            HLXLogLine(LogLevel::Info, tag) << "IPv6 not supported currently, block bypass app's IPv6 traffic";
            addBlockFilter(engine_, blockFilter, FWPM_LAYER_ALE_AUTH_LISTEN_V6, bind->getIpv6BlockFilterKey());
            addBlockFilter(engine_, blockFilter, FWPM_LAYER_ALE_AUTH_CONNECT_V6, connect->getIpv6BlockFilterKey());
        } else {
            // The connect filter is tried only after the bind filter was accepted. A failure of
            // either leaves the application's IPv4 filters in place.
            if (!addFilter(engine_, providerKey_, providerContextKey_, calloutFilter, FWPM_LAYER_ALE_BIND_REDIRECT_V6,
                           calloutBindV6_, bind->getIpv6FilterKey()))
                HLXLogLine(LogLevel::Warning, tag) << "Failed to add ipv6 bind callout";
            else if (!addFilter(engine_, providerKey_, providerContextKey_, calloutFilter,
                                FWPM_LAYER_ALE_CONNECT_REDIRECT_V6, calloutConnectV6_, connect->getIpv6FilterKey()))
                HLXLogLine(LogLevel::Warning, tag) << "Failed to add ipv6 connect callout";
        }
    }
    // True means that the shared objects exist. An empty list, or one whose applications were all
    // skipped, still counts as active redirection.
    return true;
}

// Takes the objects down in reverse order of creation, because the engine refuses to delete one
// that others still refer to. A failed deletion is logged and the next one tried; only closing the
// engine decides the result. After a build that stopped halfway, some keys name objects that were
// not added, and those deletions just log warnings.
bool HLXWfpCalloutHelper::closeWfp() {
    constexpr const char* tag = "HLXWfpCalloutHelper::closeWfp";
    if (!engine_) return true;
    for (const auto& entry : filters_) {
        const std::string name = toUtf8(entry->getIdentifier());
        HLXLogLine(LogLevel::Info, tag) << "Remove IPv4 filter for app:" << name;
        if (!removeFilter(engine_, entry->getFilterKey()))
            HLXLogLine(LogLevel::Warning, tag) << "Failed to remove filter for app:" << name;
        if (entry->isIpv6BlockFilterUsed()) {
            HLXLogLine(LogLevel::Info, tag) << "Remove IPv6 block filter for app:" << name;
            if (!removeFilter(engine_, entry->getIpv6BlockFilterKey()))
                HLXLogLine(LogLevel::Warning, tag) << "Failed to remove ipv6 block filter for app:" << name;
        }
        if (entry->isIpv6FilterUsed()) {
            HLXLogLine(LogLevel::Info, tag) << "Remove IPv6 filter for app:" << name;
            if (!removeFilter(engine_, entry->getIpv6FilterKey()))
                HLXLogLine(LogLevel::Warning, tag) << "Failed to remove ipv6 filter for app:" << name;
        }
    }
    filters_.clear();
    if (!removeCallout(engine_, calloutBindV4_)) HLXLogLine(LogLevel::Warning, tag) << "Failed to remove callout bind";
    if (!removeCallout(engine_, calloutConnectV4_))
        HLXLogLine(LogLevel::Warning, tag) << "Failed to remove callout connect";
    // Guards against deleting callouts that were left out because IPv6 was off. The flag is
    // cleared first, so a later close does not try them again.
    if (ipv6CalloutsAdded_) {
        HLXLogLine(LogLevel::Info, tag) << "Remove IPv6 callouts";
        ipv6CalloutsAdded_ = false;
        if (!removeCallout(engine_, calloutBindV6_))
            HLXLogLine(LogLevel::Warning, tag) << "Failed to remove callout IPv6 bind";
        if (!removeCallout(engine_, calloutConnectV6_))
            HLXLogLine(LogLevel::Warning, tag) << "Failed to remove callout IPv6 connect";
    }
    const DWORD contextResult = FwpmProviderContextDeleteByKey0(engine_, &providerContextKey_);
    if (contextResult != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to delete provider context: " << contextResult;
        HLXLogLine(LogLevel::Warning, tag) << "Failed to remove provider context";
    }
    const DWORD providerResult = FwpmProviderDeleteByKey0(engine_, &providerKey_);
    if (providerResult != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to delete provider: " << providerResult;
        HLXLogLine(LogLevel::Warning, tag) << "Failed to remove provider";
    }
    HLXLogLine(LogLevel::Info, tag) << "Deleting sublayer";
    const DWORD sublayerResult = FwpmSubLayerDeleteByKey0(engine_, &sublayerKey_);
    if (sublayerResult != ERROR_SUCCESS)
        HLXLogLine(LogLevel::Warning, tag) << "Failed to delete sublayer: " << sublayerResult;
    // Back to zero, the state for no redirection, so no address of the closed session is left to
    // compare with.
    currentIpv4_ = sockaddr_in{};
    currentIpv6_.fill(0);
    HLXLogLine(LogLevel::Info, tag) << "Closing engine";
    const DWORD closed = FwpmEngineClose0(engine_);
    if (closed != ERROR_SUCCESS) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to close engine: " << closed;
        return false;
    }
    engine_ = nullptr;
    return true;
}

bool HLXWfpCalloutHelper::getServiceStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                             &needed))
        return true;
    HLXLogLine(LogLevel::Warning, "HLXWfpCalloutHelper::getServiceStatus")
        << "QueryServiceStatusEx failed, err:" << GetLastError();
    return false;
}

// Returns true if the driver's service runs or could be started. The service handle is declared
// after the manager handle and so is closed before it.
bool HLXWfpCalloutHelper::startWfpCalloutService() {
    constexpr const char* tag = "HLXWfpCalloutHelper::startWfpCalloutService";
    ScHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    if (!manager.handle) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to get service manager handle, err:" << GetLastError();
        return false;
    }
    ScHandle service{OpenServiceW(manager.handle, driverServiceName_.c_str(), SERVICE_ALL_ACCESS)};
    if (!service.handle) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "Failed to get service handle, err:" << GetLastError();
        return false;
    }
    SERVICE_STATUS_PROCESS status{};
    if (!getServiceStatus(service.handle, status)) return false;
    // Any state other than stopped or stop pending passes as running, start pending and paused
    // included. Only the two stopping states lead on to a start.
    if (status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING) {
        HLXLogLine(LogLevel::Info, tag) << "Service already running";
        return true;
    }
    // For a service that is already stopped this returns at once. One still stopping has to finish
    // first, since it cannot be started in that state.
    if (!waitForServiceStateChange(service.handle, status, SERVICE_STOP_PENDING)) {
        HLXLogLine(LogLevel::Warning, tag) << "Service in stop pending state too long";
        return false;
    }
    if (!StartServiceW(service.handle, 0, nullptr)) {
        HLXLogLine(LogLevel::Error, kBypassCategory, tag) << "StartService failed, err:" << GetLastError();
        return false;
    }
    HLXLogLine(LogLevel::Info, tag) << "Service start pending...";
    if (!waitForServiceStateChange(service.handle, status, SERVICE_START_PENDING)) {
        HLXLogLine(LogLevel::Warning, tag) << "Service in start pending state too long";
        return false;
    }
    // The wait has refreshed status, so this is the state in which the service left start pending.
    // It may have fallen back to stopped, which is why leaving the pending state alone is not
    // taken as success.
    if (status.dwCurrentState == SERVICE_RUNNING) {
        HLXLogLine(LogLevel::Info, tag) << "Service started successfully";
        return true;
    }
    HLXLogLine(LogLevel::Warning, tag) << "Service not started";
    HLXLogLine(LogLevel::Warning, tag) << "Current State:" << status.dwCurrentState;
    HLXLogLine(LogLevel::Warning, tag) << "Exit Code:" << status.dwWin32ExitCode;
    HLXLogLine(LogLevel::Warning, tag) << "Check Point:" << status.dwCheckPoint;
    HLXLogLine(LogLevel::Warning, tag) << "Wait Hint:" << status.dwWaitHint;
    return false;
}

// Polls until the service leaves the pending state. Returning true says only that it left, not
// where it went, so the caller has to look at status, which holds the last answer. False means
// that a query failed or that progress stopped for longer than the wait hint.
bool HLXWfpCalloutHelper::waitForServiceStateChange(SC_HANDLE service, SERVICE_STATUS_PROCESS& status,
                                                    DWORD pending) {
    constexpr const char* tag = "HLXWfpCalloutHelper::waitForServiceStateChange";
    if (!getServiceStatus(service, status)) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to get service status";
        return false;
    }
    std::uint64_t start = clock_.nowMs();
    DWORD checkPoint = status.dwCheckPoint;
    for (;;) {
        if (status.dwCurrentState != pending) return true;
        // Sleeps a tenth of the hint, held between 1 and 10 seconds: a hint of 30000 gives 3000,
        // one of 5000 gives 1000 instead of 500, and one of 200000 gives 10000. The type is
        // spelled out because the hint and the limits have different types.
        const std::uint64_t wait = std::clamp<std::uint64_t>(status.dwWaitHint / 10, 1000, 10000);
        HLXLogLine(LogLevel::Info, tag) << "Wait for service state change for " << wait << " msecs";
        clock_.sleepMs(wait);
        if (!getServiceStatus(service, status)) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to get service status";
            return false;
        }
        // A higher check point means that the service is still working, so the time allowed starts
        // afresh. The total wait has no fixed limit as long as progress is reported.
        if (status.dwCheckPoint > checkPoint) {
            checkPoint = status.dwCheckPoint;
            start = clock_.nowMs();
            continue;
        }
        // The limit must be exceeded, not just reached. With a hint of 2000 the sleep is 1000, so
        // a silent service is given up at the third poll, after about 3000. With a hint of 0 the
        // first poll already decides.
        if (clock_.nowMs() - start > status.dwWaitHint) {
            HLXLogLine(LogLevel::Warning, tag) << "No progress in service state during wait hint period";
            // The state may have changed during the last sleep without a new check point, and that
            // still counts as success.
            return status.dwCurrentState != pending;
        }
    }
}
