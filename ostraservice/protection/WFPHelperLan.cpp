// The LAN permit beside the kill-switch block: the machine's own subnets and the local
// multicast ranges, one permit per family at weight 4.
#include <arpa/inet.h>

#include <algorithm>

#include "common/logging/HLXLogLine.h"
#include "common/settings/SettingsManager.h"
#include "ostraservice/protection/HLXIpAddressInfo.h"
#include "ostraservice/protection/HLXWfpAddressHelpers.h"
#include "ostraservice/protection/WFPHelper.h"

using JV::LogLevel;
using namespace plat;

namespace {

// The IPv4 mask of a prefix length (network order, as the platform's conversion gives it).
bool lengthToMask(int length, std::uint32_t& maskNet) {
    // Checked first because the shift below is only defined for counts from 0 to 31.
    if (length < 0 || length > 32) return false;
    maskNet = htonl(length == 0 ? 0 : ~0u << (32 - length));
    return true;
}


// Writes one range and the condition pointing at it. Callers pass the same variable as index and
// count: index is taken by value, so raising count inside does not move the slot. Starting at 0,
// ranges[0] and conditions[0] are filled and count leaves as 1.
bool addRemoteAddressFilter(std::vector<FWPM_FILTER_CONDITION0>& conditions, std::size_t index,
                            std::vector<FWP_V4_ADDR_AND_MASK>& ranges, std::size_t& count, std::uint32_t addrNet,
                            std::uint32_t maskNet) {
    constexpr const char* tag = "addRemoteAddressFilter";
    if (index >= conditions.size()) {
        HLXLogLine(LogLevel::Warning, tag) << "Too small conditions container, cannot add new condition";
        return false;
    }
    HLXLogLine(LogLevel::Verbose, tag) << "Adding address filter, addr:" << addrNet << ", mask:" << maskNet;
    if (count >= ranges.size()) {
        HLXLogLine(LogLevel::Warning, tag) << "Cannot add more IPv4 addresses";
        return false;
    }
    ranges[count] = FWP_V4_ADDR_AND_MASK{ntohl(addrNet), ntohl(maskNet)};
    ++count;
    HLXLogLine(LogLevel::Verbose, tag) << "Adding filter address and mask (after ntohl), addr:" << ranges[count - 1].addr
                                       << ", mask:" << ranges[count - 1].mask;
    conditions[index] = FWPM_FILTER_CONDITION0{};
    conditions[index].fieldKey = FWPM_CONDITION_IP_REMOTE_ADDRESS;
    conditions[index].matchType = FWP_MATCH_EQUAL;
    conditions[index].conditionValue.type = FWP_V4_ADDR_MASK;
    // Points into the caller's vector, which therefore must not grow or go away before the filter
    // has been added.
    conditions[index].conditionValue.v4AddrMask = &ranges[count - 1];
    return true;
}

// The IPv6 counterpart, with the same use of index and count. The 16 address bytes are copied in
// network order and the prefix length is stored as it is, so no mask is computed.
bool addRemoteAddressFilterIpv6(std::vector<FWPM_FILTER_CONDITION0>& conditions, std::size_t index,
                                std::vector<FWP_V6_ADDR_AND_MASK>& ranges, std::size_t& count,
                                const std::uint8_t* bytes, std::uint8_t prefix) {
    constexpr const char* tag = "addRemoteAddressFilterIpv6";
    if (index >= conditions.size()) {
        HLXLogLine(LogLevel::Debug, tag) << "Too small conditions container, cannot add new condition";
        return false;
    }
    if (count >= ranges.size()) {
        HLXLogLine(LogLevel::Warning, tag) << "Cannot add more IPv6 addresses";
        return false;
    }
    std::copy(bytes, bytes + 16, ranges[count].addr);
    ranges[count].prefixLength = prefix;
    ++count;
    conditions[index] = FWPM_FILTER_CONDITION0{};
    conditions[index].fieldKey = FWPM_CONDITION_IP_REMOTE_ADDRESS;
    conditions[index].matchType = FWP_MATCH_EQUAL;
    conditions[index].conditionValue.type = FWP_V6_ADDR_MASK;
    conditions[index].conditionValue.v6AddrMask = &ranges[count - 1];
    return true;
}

void printFilterConditions(const std::vector<FWPM_FILTER_CONDITION0>& conditions, std::size_t count) {
    constexpr const char* tag = "printFilterConditions";
    HLXLogLine(LogLevel::Debug, tag) << "==== conditions start ====";
    // Bounded by the vector as well as by count, so a count that is too large cannot read past the
    // end.
    for (std::size_t i = 0; i < count && i < conditions.size(); ++i) {
        const auto& c = conditions[i];
        HLXLogLine(LogLevel::Debug, tag) << "cond match type:" << c.matchType << ", value type:" << c.conditionValue.type;
        if (c.conditionValue.type == FWP_V4_ADDR_MASK) {
            if (c.conditionValue.v4AddrMask)
                HLXLogLine(LogLevel::Debug, tag) << "cond ipv4 addr:" << c.conditionValue.v4AddrMask->addr
                                                 << ", mask:" << c.conditionValue.v4AddrMask->mask;
            else
                HLXLogLine(LogLevel::Debug, tag) << "ipv4 addressmask missing";
        } else if (c.conditionValue.type == FWP_V6_ADDR_MASK) {
            if (c.conditionValue.v6AddrMask)
                HLXLogLine(LogLevel::Debug, tag)
                    << "cond ipv6 addr (first and last byte):" << int(c.conditionValue.v6AddrMask->addr[0]) << "-"
                    << int(c.conditionValue.v6AddrMask->addr[15]) << ", mask:"
                    << int(c.conditionValue.v6AddrMask->prefixLength);
            else
                HLXLogLine(LogLevel::Debug, tag) << "ipv6 addressmask missing";
        }
    }
    HLXLogLine(LogLevel::Debug, tag) << "==== conditions end ====";
}

}  // namespace

// Needs a block in force, since the permits go into its sublayer; without one the request is not
// even remembered. Addresses are split by family with duplicates dropped, then both permits are
// added in one batch. lanAdded_ turns true only when the addresses were accepted and the batch was
// committed.
bool WFPHelper::addLanTrafficPermitFilter(const std::vector<HLXIpAddressInfo>& addresses) {
    constexpr const char* tag = "WFPHelper::addLanTrafficPermitFilter";
    if (!blocking_) {
        HLXLogLine(LogLevel::Warning, tag) << "cannot add LAN traffic filter as block not enabled";
        return false;
    }
    // Has to come before the new keys are drawn: overwriting keys_ while the filters are in would
    // lose the only means of deleting them.
    if (lanAdded_) {
        HLXLogLine(LogLevel::Debug, tag) << "LAN traffic filter already enabled";
        return true;
    }
    HLXLogLine(LogLevel::Debug, tag) << "Allow LAN traffic";
    // Set before anything can fail, so a failed attempt still shows as requested but not added.
    lanRequested_ = true;
    const bool drawn4 = createUuidForFilter(keys_[LanV4]);
    const bool drawn6 = createUuidForFilter(keys_[LanV6]);
    if (!drawn4 || !drawn6) {
        HLXLogLine(LogLevel::Warning, tag) << "Failed to create filter guids";
        return false;
    }
    FWPM_FILTER0 filter{};
    fillDisplay(filter);
    filter.subLayerKey = sublayerKey_;
    std::vector<HLXIpAddressInfo> v4, v6;
    for (const HLXIpAddressInfo& a : addresses) {
        auto& list = a.isIpv6 ? v6 : v4;
        // Each distinct address takes one condition, so a repeated one would only lengthen the
        // filter.
        if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
    }
    HLXLogLine(LogLevel::Debug, tag) << "=== LAN addresses start ===";
    for (const HLXIpAddressInfo& a : addresses)
        HLXLogLine(LogLevel::Debug, tag) << "addr:" << a.address << ", mask len:" << a.prefixLength
                                         << ", is ipv6:" << a.isIpv6;
    HLXLogLine(LogLevel::Debug, tag) << "=== LAN addresses end ===";
    const bool batched = beginBatch();
    bool ok = addAllowLanTrafficFilters(filter, v4, v6);
    // commitBatch stands on the left so that it runs even when ok is already false; the other
    // order would short-circuit and leave the transaction open. This also means a failed attempt
    // is committed, which is why addAllowLanTrafficFilters withdraws its own IPv4 permit.
    ok = commitBatch(batched, tag) && ok;
    if (!ok) HLXLogLine(LogLevel::Error, WFPHelper::kLogCategory, tag) << "Failed to allow LAN traffic";
    lanAdded_ = ok;
    return ok;
}

// Builds one filter per family with all ranges as conditions on the remote address. WFP joins
// conditions on the same field with OR, so a single match is enough. IPv4 is finished before IPv6
// begins, because both use the same filter record and conditions vector. A family with no ranges
// gets no filter, which is not a failure.
bool WFPHelper::addAllowLanTrafficFilters(FWPM_FILTER0& filter, const std::vector<HLXIpAddressInfo>& v4,
                                          const std::vector<HLXIpAddressInfo>& v6) {
    constexpr const char* tag = "WFPHelper::addAllowLanTrafficFilters";
    // Sized for the larger family plus its two multicast ranges: with three IPv4 and one IPv6
    // address that is 3 + 2 = 5 slots.
    std::vector<FWPM_FILTER_CONDITION0> conditions(std::max(v4.size(), v6.size()) + 2);
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    setFilterWeight(filter, 4);
    filter.action.type = FWP_ACTION_PERMIT;
    // Given its full size up front, since the conditions keep pointers to its elements and a
    // reallocation would leave them dangling.
    std::vector<FWP_V4_ADDR_AND_MASK> ranges4(v4.size() + 2);
    std::size_t count = 0;
    if (settings_.getBoolValueOrDefault("AllowIpv4LanRanges", true)) {
        for (const HLXIpAddressInfo& a : v4) {
            // Zero counts as missing and is skipped; taken as a real prefix it would give mask 0
            // and permit every IPv4 destination.
            if (a.prefixLength == 0) {
                HLXLogLine(LogLevel::Debug, tag) << "subnet mask prefix missing for address:" << a.address;
                continue;
            }
            sockaddr_in address{};
            // One address that cannot be converted fails the whole call. Nothing has been added
            // yet, so there is nothing to withdraw.
            if (!HLXWfpAddressHelpers::convertIpv4Address(a.addressWithoutZone(), address)) return false;
            std::uint32_t mask = 0;
            if (!lengthToMask(a.prefixLength, mask)) {
                HLXLogLine(LogLevel::Warning, tag) << "Failed to convert mask for address:" << a.address
                                                   << ", mask len:" << a.prefixLength;
                return false;
            }
            addRemoteAddressFilter(conditions, count, ranges4, count, address.sin_addr.s_addr, mask);
        }
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "IPv4 LAN address ranges not allowed";
    }
    // Adds a constant range through the same path as the subnets, so it takes the next free slot
    // after them.
    const auto fixedV4 = [&](const char* text, int length, const char* failure) {
        sockaddr_in address{};
        std::uint32_t mask = 0;
        if (!HLXWfpAddressHelpers::convertIpv4Address(text, address)) return false;
        if (!lengthToMask(length, mask)) {
            HLXLogLine(LogLevel::Warning, tag) << failure;
            return false;
        }
        addRemoteAddressFilter(conditions, count, ranges4, count, address.sin_addr.s_addr, mask);
        return true;
    };
    if (settings_.getBoolValueOrDefault("AllowIpv4LocalMulticast", true)) {
        if (!fixedV4("224.0.0.0", 24, "Failed to convert mask for local multicast")) return false;
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "Local IPv4 multicast not allowed";
    }
    if (settings_.getBoolValueOrDefault("AllowIpv4AdministrativeMulticast", true)) {
        if (!fixedV4("239.0.0.0", 8, "Failed to convert mask for administrative multicast")) return false;
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "Administrative IPv4 multicast not allowed";
    }
    // Tells withdrawV4 whether there is a filter to delete; with no IPv4 ranges the key was never
    // used in the engine.
    bool v4Added = false;
    if (count > 0) {
        HLXLogLine(LogLevel::Debug, tag) << "num of IPv4 LAN traffic address filters to add:" << count;
        filter.numFilterConditions = static_cast<std::uint32_t>(count);
        filter.filterCondition = conditions.data();
        filter.filterKey = keys_[LanV4];
        const DWORD rc = FwpmFilterAdd0(engine_, &filter, nullptr, nullptr);
        if (rc != NO_ERROR) {
            HLXLogLine(LogLevel::Error, WFPHelper::kLogCategory, tag) << "Failed to allow IPv4: " << rc;
            printFilterConditions(conditions, count);
            filter.filterCondition = nullptr;
            return false;
        }
        v4Added = true;
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "No IPv4 LAN filters to add";
    }
    // A failure below must not leave the v4 permit in the engine where the flags do not see it.
    const auto withdrawV4 = [&] {
        // Returns false so that a failing IPv6 step can undo the IPv4 permit and leave in one
        // statement. The delete is needed inside a batch too, because the caller commits whatever
        // the outcome here.
        if (v4Added && !removeFilter(engine_, keys_[LanV4]))
            HLXLogLine(LogLevel::Error, WFPHelper::kLogCategory, tag) << "Failed to delete allow LAN traffic ipv4 filter";
        filter.filterCondition = nullptr;
        return false;
    };
    // The IPv4 filter has already been handed to the engine, so the record and the conditions
    // vector can be filled again from index 0.
    filter.layerKey = FWPM_LAYER_ALE_AUTH_CONNECT_V6;
    setFilterWeight(filter, 4);
    filter.action.type = FWP_ACTION_PERMIT;
    std::vector<FWP_V6_ADDR_AND_MASK> ranges6(v6.size() + 2);
    std::size_t n = 0;
    if (settings_.getBoolValueOrDefault("AllowIpv6LanRanges", true)) {
        for (const HLXIpAddressInfo& a : v6) {
            if (a.prefixLength == 0) {
                HLXLogLine(LogLevel::Debug, tag) << "subnet mask prefix missing for address:" << a.address;
                continue;
            }
            sockaddr_in6 address{};
            if (!HLXWfpAddressHelpers::convertIpv6Address(a.addressWithoutZone(), address)) return withdrawV4();
            // Keeps the value inside what the cast to uint8_t below can hold; 256 would otherwise
            // wrap to 0.
            if (a.prefixLength > 255 || a.prefixLength < 0) {
                HLXLogLine(LogLevel::Warning, tag) << "Invalid prefix length for address:" << a.address;
                return withdrawV4();
            }
            addRemoteAddressFilterIpv6(conditions, n, ranges6, n, address.sin6_addr.s6_addr,
                                       static_cast<std::uint8_t>(a.prefixLength));
        }
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "IPv6 LAN address ranges not allowed";
    }
    // Both multicast ranges use prefix 16, which compares the first two bytes, the ff02 or ff05
    // part, and leaves the rest free.
    const auto fixedV6 = [&](const char* text) {
        sockaddr_in6 address{};
        if (!HLXWfpAddressHelpers::convertIpv6Address(text, address)) return false;
        addRemoteAddressFilterIpv6(conditions, n, ranges6, n, address.sin6_addr.s6_addr, 16);
        return true;
    };
    if (settings_.getBoolValueOrDefault("AllowIpv6LinkLocalMulticast", true)) {
        if (!fixedV6("ff02::")) return withdrawV4();
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "Link local IPv6 multicast not allowed";
    }
    if (settings_.getBoolValueOrDefault("AllowIpv6SiteLocalMulticast", true)) {
        if (!fixedV6("ff05::")) return withdrawV4();
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "Site local IPv6 multicast not allowed";
    }
    if (n == 0) {
        HLXLogLine(LogLevel::Debug, tag) << "No IPv6 LAN filters to add";
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "num of IPv6 LAN traffic address filters to add:" << n;
        filter.numFilterConditions = static_cast<std::uint32_t>(n);
        filter.filterCondition = conditions.data();
        filter.filterKey = keys_[LanV6];
        const DWORD rc = FwpmFilterAdd0(engine_, &filter, nullptr, nullptr);
        if (rc != NO_ERROR) {
            HLXLogLine(LogLevel::Error, WFPHelper::kLogCategory, tag) << "Failed to allow IPv6: " << rc;
            // A refused IPv6 filter is only logged: the result stays true and the IPv4 permit
            // remains.
            printFilterConditions(conditions, n);
        }
    }
    // conditions and both range vectors end with this call, so the caller's record must not keep
    // pointing at them.
    filter.filterCondition = nullptr;
    return true;
}

// Withdraws the request and, when the permits were added, deletes both by the keys drawn at that
// time, in one batch. A refused delete is logged and the second one is still tried.
bool WFPHelper::removeLanTrafficPermitFilter() {
    constexpr const char* tag = "WFPHelper::removeLanTrafficPermitFilter";
    // Cleared even when no filter is in, so a request whose add failed earlier is withdrawn as
    // well.
    lanRequested_ = false;
    if (lanAdded_) {
        const bool batched = beginBatch();
        HLXLogLine(LogLevel::Debug, tag) << "Disallow LAN traffic";
        HLXLogLine(LogLevel::Debug, tag) << "Deleting allow ipv4 LAN traffic filter";
        if (!removeFilter(engine_, keys_[LanV4]))
            HLXLogLine(LogLevel::Error, WFPHelper::kLogCategory, tag) << "Failed to delete allow LAN traffic ipv4 filter";
        HLXLogLine(LogLevel::Debug, tag) << "Deleting allow ipv6 LAN traffic filter";
        if (!removeFilter(engine_, keys_[LanV6]))
            HLXLogLine(LogLevel::Error, WFPHelper::kLogCategory, tag) << "Failed to delete allow LAN traffic ipv6 filter";
        commitBatch(batched, tag);
        lanAdded_ = false;
    } else {
        HLXLogLine(LogLevel::Debug, tag) << "LAN traffic filter already removed";
    }
    return true;
}
