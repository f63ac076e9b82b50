// The bypass permits beside the kill-switch block: one permit pair per bypass application
// at weight 7, kept in step with the bypass list.
#include <algorithm>

#include "common/logging/HLXLogLine.h"
#include "ostraservice/protection/HLXWfpAppNameHelpers.h"
#include "ostraservice/protection/WFPHelper.h"
#include "platform/Text.h"

using JV::LogLevel;
using namespace plat;

// Keeps a pair of connect permits, IPv4 and IPv6, in the engine for applications allowed around
// the tunnel, and mirrors that state in two member lists. bypassApps_ holds the applications,
// bypassFilters_ the entries whose keys are needed to delete the filters again. The two step
// methods load or empty the lists as a whole, while an update during a block works out the
// difference and changes only that, in one engine batch. Engine session and sublayer belong to the
// block, so they must exist first. An application without a usable SID or app id gets no permit.
bool WFPHelper::addAllowBypassAppFilter(FWPM_FILTER0& filter, const std::shared_ptr<HLXBypassAppInfo>& app) {
    constexpr const char* tag = "WFPHelper::addAllowBypassAppFilter";
    setFilterWeight(filter, 7);
    filter.action.type = FWP_ACTION_PERMIT;
    auto entry = AppBypassFilter::create(app);
    FWPM_FILTER_CONDITION0 condition{};
    // The owners are declared outside the branches because condition holds raw pointers into them:
    // the SID or the blob has to stay alive until both addFilter calls are done.
    std::shared_ptr<SidWrapper> sid;
    std::shared_ptr<AppIdBlob> appId;
    std::u16string name;
    if (entry->isContainerApp()) {
        name = entry->getIdentifier();
        HLXLogLine(LogLevel::Debug, tag) << "Getting sid for app:" << toUtf8(name);
        sid = entry->getSidOfContainerApp();
        if (!sid) {
            HLXLogLine(LogLevel::Warning, tag) << "Failed to get sid for app:" << toUtf8(name);
            return false;
        }
        condition.fieldKey = FWPM_CONDITION_ALE_PACKAGE_ID;
        condition.matchType = FWP_MATCH_EQUAL;
        condition.conditionValue.type = FWP_SID;
        condition.conditionValue.sid = sid->get();
    } else if (entry->isDesktopApp()) {
        name = toUtf16(app->getIdentifier());
        HLXLogLine(LogLevel::Debug, tag) << "Getting appid for path:" << toUtf8(name);
        appId = getAppIdFromPath(name);
        if (!appId) {
            HLXLogLine(LogLevel::Warning, tag) << "Cannot create connect v4 due missing appid for path:" << toUtf8(name);
            return false;
        }
        condition.fieldKey = FWPM_CONDITION_ALE_APP_ID;
        condition.matchType = FWP_MATCH_EQUAL;
        condition.conditionValue.type = FWP_BYTE_BLOB_TYPE;
        condition.conditionValue.byteBlob = appId->blob();
    } else {
        HLXLogLine(LogLevel::Warning, tag) << "Unsupported app type";
        return false;
    }
    filter.numFilterConditions = 1;
    filter.filterCondition = &condition;
    // The IPv4 permit decides the result: when it is refused no entry is recorded, and the IPv6
    // permit is not tried.
    if (!addFilter(engine_, filter, FWPM_LAYER_ALE_AUTH_CONNECT_V4, entry->getFilterKey())) {
        HLXLogLine(LogLevel::Warning, tag) << "Could not add allow connect filter for app:" << toUtf8(name);
        filter.filterCondition = nullptr;
        return false;
    }
    // Recorded before the IPv6 attempt, so the IPv4 filter can be deleted by its key later even
    // when the IPv6 permit is refused, which is only logged.
    bypassFilters_.push_back(entry);
    if (!addFilter(engine_, filter, FWPM_LAYER_ALE_AUTH_CONNECT_V6, entry->getIpv6FilterKey()))
        HLXLogLine(LogLevel::Warning, tag) << "Could not add allow connect ipv6 filter for app:" << toUtf8(name);
    // condition is a local, while callers reuse the same filter record for the next application;
    // the pointer must not outlast this call.
    filter.filterCondition = nullptr;
    filter.numFilterConditions = 0;
    return true;
}

// Stores the full list first, then tries each application on its own, so one failure does not stop
// the rest. With A and B requested and B refused, bypassApps_ holds two applications and
// bypassFilters_ one entry.
void WFPHelper::addAllowBypassAppsStep(const HLXBypassAppInfoList& apps, FWPM_FILTER0& filter) {
    bypassApps_ = apps;
    if (bypassApps_.empty()) {
        HLXLogLine(LogLevel::Debug, "WFPHelper::addAllowBypassAppsFilters") << "No bypass apps";
        return;
    }
    // Only forgets the entries. Nothing is deleted from the engine here, so filters of earlier
    // entries must be gone already.
    bypassFilters_.clear();
    for (const auto& app : bypassApps_) addAllowBypassAppFilter(filter, app);
}

void WFPHelper::removeBypassAppsStep() {
    if (!bypassFilters_.empty()) {
        HLXLogLine(LogLevel::Debug, "WFPHelper::unblock") << "Deleting app bypass filters";
        // Passing false leaves the lists alone: erasing from bypassFilters_ inside this loop would
        // invalidate its iterators. The clear calls empty both lists afterwards.
        for (const auto& entry : bypassFilters_) removeVpnBypassAppFilter(entry, false);
        bypassFilters_.clear();
    }
    bypassApps_.clear();
}

// Deletes by the keys kept in the entry: the IPv4 permit, then the IPv6 permit and the IPv6 block
// filter where the entry says they are used. A refused delete is logged and the next key is still
// tried.
void WFPHelper::removeVpnBypassAppFilter(const std::shared_ptr<AppBypassFilter>& entry, bool removeFromLists) {
    constexpr const char* tag = "WFPHelper::removeVpnBypassAppFilter";
    const std::string id = toUtf8(entry->getIdentifier());
    HLXLogLine(LogLevel::Debug, tag) << "Deleting bypass filter of app:" << id;
    if (!removeFilter(engine_, entry->getFilterKey()))
        HLXLogLine(LogLevel::Warning, tag) << "Failed to delete bypass allow filter of app:" << id;
    if (entry->isIpv6FilterUsed()) {
        HLXLogLine(LogLevel::Debug, tag) << "Deleting ipv6 bypass filter of app:" << id;
        if (!removeFilter(engine_, entry->getIpv6FilterKey()))
            HLXLogLine(LogLevel::Warning, tag) << "Failed to delete bypass allow ipv6 filter of app:" << id;
    }
    if (entry->isIpv6BlockFilterUsed()) {
        HLXLogLine(LogLevel::Debug, tag) << "Deleting ipv6 block filter of app:" << id;
        if (!removeFilter(engine_, entry->getIpv6BlockFilterKey()))
            HLXLogLine(LogLevel::Warning, tag) << "Failed to delete block ipv6 filter of app:" << id;
    }
    if (!removeFromLists) return;
    // Compares by value, not by pointer, because the list may hold another object describing the
    // same application.
    const auto sameApp = [&](const std::shared_ptr<HLXBypassAppInfo>& app) { return app && *app == *entry->getApp(); };
    const auto app = std::find_if(bypassApps_.begin(), bypassApps_.end(), sameApp);
    if (app != bypassApps_.end()) {
        HLXLogLine(LogLevel::Debug, tag) << "Removing bypass app entries, size before:" << bypassApps_.size();
        bypassApps_.erase(app);
        HLXLogLine(LogLevel::Debug, tag) << "Removed bypass app entries, size after:" << bypassApps_.size();
    }
    const auto filter = std::find_if(bypassFilters_.begin(), bypassFilters_.end(),
                                     [&](const std::shared_ptr<AppBypassFilter>& f) { return sameApp(f->getApp()); });
    if (filter != bypassFilters_.end()) {
        HLXLogLine(LogLevel::Debug, tag) << "Removing bypass filter entries, size before:" << bypassFilters_.size();
        bypassFilters_.erase(filter);
        HLXLogLine(LogLevel::Debug, tag) << "Removed bypass filter entries, size after:" << bypassFilters_.size();
    }
}

// Applies the difference between the current list and apps. With A and B in force and B and C
// wanted, C is noted as new, A loses its filters and its place in both lists, B is left untouched,
// and C is appended once its permit is in.
bool WFPHelper::updateVpnBypassApps(const HLXBypassAppInfoList& apps) {
    constexpr const char* tag = "WFPHelper::updateVpnBypassApps";
    if (!blocking_) {
        HLXLogLine(LogLevel::Debug, tag) << "Not blocking currently, ignore bypass apps";
        return false;
    }
    if (bypassAppListsEqual(bypassApps_, apps)) {
        HLXLogLine(LogLevel::Debug, tag) << "No changes in bypass apps, ignore";
        return true;
    }
    const auto contains = [](const HLXBypassAppInfoList& list, const std::shared_ptr<HLXBypassAppInfo>& app) {
        // A null on either side matches nothing, so a null entry in the current list is dropped by
        // the erase below.
        return std::any_of(list.begin(), list.end(), [&](const auto& other) { return other && app && *other == *app; });
    };
    HLXBypassAppInfoList added;
    for (const auto& app : apps) {
        if (contains(bypassApps_, app)) continue;
        HLXLogLine(LogLevel::Debug, tag) << "New bypass app:" << app->getIdentifier();
        added.push_back(app);
    }
    // The difference reaches the kernel as one batch; refused, the lists stay as they were.
    const HLXBypassAppInfoList appsBefore = bypassApps_;
    // The copies share the entry objects, so after a refused commit the restored list still
    // carries the keys under which the kernel holds the old filters.
    const std::vector<std::shared_ptr<AppBypassFilter>> filtersBefore = bypassFilters_;
    // From here on every path has to reach commitBatch, or a transaction opened here would stay
    // open.
    const bool batched = beginBatch();
    std::vector<std::shared_ptr<AppBypassFilter>> removed;
    for (const auto& entry : bypassFilters_) {
        if (contains(apps, entry->getApp())) continue;
        HLXLogLine(LogLevel::Debug, tag) << "Removing filter of removed bypass app:" << entry->getApp()->getIdentifier();
        // Collected first, because removeVpnBypassAppFilter with true erases from bypassFilters_,
        // the list being walked here.
        removed.push_back(entry);
    }
    for (const auto& entry : removed) removeVpnBypassAppFilter(entry, true);
    // Apps whose permit failed have no entry; they leave the list with the others, or adding
    // them back later would look like no change.
    bypassApps_.erase(std::remove_if(bypassApps_.begin(), bypassApps_.end(),
                                     [&](const auto& app) { return !contains(apps, app); }),
                      bypassApps_.end());
    bool ok = true;
    if (!added.empty()) {
        FWPM_FILTER0 filter{};
        fillDisplay(filter);
        filter.subLayerKey = sublayerKey_;
        HLXLogLine(LogLevel::Debug, tag) << "Allow bypass apps";
        for (const auto& app : added) {
            HLXLogLine(LogLevel::Debug, tag) << "Adding filter for new bypass app:" << app->getIdentifier();
            if (addAllowBypassAppFilter(filter, app)) {
                // Listed only after success: a refused application stays out, so the next update
                // naming it counts it as new and tries again.
                bypassApps_.push_back(app);
            } else {
                HLXLogLine(LogLevel::Warning, tag) << "Could not add filter for new bypass app:" << app->getIdentifier();
                ok = false;
            }
        }
    }
    if (!commitBatch(batched, tag)) {
        bypassApps_ = appsBefore;
        bypassFilters_ = filtersBefore;
        return false;
    }
    // False at this point means at least one new application has no permit, while the rest of the
    // change is committed.
    return ok;
}
