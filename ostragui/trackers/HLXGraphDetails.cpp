// What leaves the graph for the screen: a node's details, the share text and the statistics.
// Called under the view's mutex.
#include <algorithm>
#include <limits>

#include "ostragui/engine/JV3DLog.h"
#include "ostragui/trackers/HLXTrackersGraphView.h"
#include "ostragui/trackers/HLXGraphConstants.h"

namespace {
using HLXGraph::kTag;

constexpr const char* kLineBreak = "\r\n";

// Clamps before narrowing to a signed 32-bit count: 0 becomes 1 and 5,000,000,000 becomes
// 2,147,483,647, so the cast cannot wrap to a negative number.
int32_t atLeastOne(uint64_t value) {
    return static_cast<int32_t>(std::clamp<uint64_t>(value, 1, std::numeric_limits<int32_t>::max()));
}

// The link from `tracker` to `site`, made empty when it is missing.
LinkEntry& linkTo(TrackerEntry& tracker, const std::string& site) {
    // operator[] inserts a null pointer for an unknown site, which is filled in at once. Asking
    // for a count can therefore add an entry to the tracker's links.
    std::shared_ptr<LinkEntry>& link = tracker.links[site];
    if (!link) link = std::make_shared<LinkEntry>();
    return *link;
}

// Puts the largest count first: (2, a), (5, b), (5, c) comes out as b, c, a.
void sortList(HLXTrackingStatistics::List& list) {
    // The maps hand names over in ascending order; a stable sort keeps it among equal counts.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
}

}  // namespace

bool HLXTrackersGraphView::fillNodeDetails(const std::shared_ptr<HLXTrackerNodeEntity>& entity, NodeDetails& details) {
    // Reset first, so a caller that gets false holds empty details rather than those of an earlier
    // node.
    details = NodeDetails{};
    const std::string& name = entity->name();
    if (entity->kind == TypeSite) {
        auto found = sites.find(name);
        if (found == sites.end()) {
            JV3DLogError(kTag, "Can't find entry for site");
            return false;
        }
        // A site holds its trackers weakly, so expired ones are skipped. The counts live in the
        // tracker's links, keyed by site name, and not in the site entry.
        for (const auto& weak : found->second->trackers)
            if (auto tracker = weak.lock()) details.trackers.push_back({tracker->name, atLeastOne(linkTo(*tracker, name).sum())});
    } else if (entity->kind == TypeTracker) {
        auto found = trackers.find(name);
        if (found == trackers.end()) {
            JV3DLogError(kTag, "Can't find entry for site");
            return false;
        }
        // For a tracker the same list is filled the other way round, with the names of the sites
        // it was seen on.
        for (const auto& [site, link] : found->second->links) details.trackers.push_back({site, atLeastOne(link->sum())});
    } else if (entity->kind == TypeUnsafe) {
        // Unlike the two kinds above, a missing entry is no failure here: the list stays empty and
        // the result is true.
        auto found = unsafeSites.find(name);
        if (found != unsafeSites.end()) details.trackers.push_back({name, atLeastOne(found->second->count)});
    }
    details.nodeType = entity->kind;
    details.nodeName = name;
    details.nodeColor = entity->backgroundColor();
    details.isSelected = entity == priv->selectedEntity;
    return true;
}

void HLXTrackersGraphView::sendNodeDetails(const std::shared_ptr<HLXTrackerNodeEntity>& entity) {
    NodeDetails details;
    // A null entity skips the lookup and sends default details, while a failed lookup sends
    // nothing to the delegate.
    if (entity && !fillNodeDetails(entity, details)) {
        JV3DLogError(kTag, "Failed to get node details");
        return;
    }
    if (delegate) delegate->onNodeDetails(*this, details);
}

std::string HLXTrackersGraphView::getHumanReadableTextStats() {
    std::string text = std::string("Trace Atlas results from Corvalt Velmora") + kLineBreak;
    if (!unsafeSites.empty()) {
        text += kLineBreak;
        text += std::string("Malicious sites blocked:") + kLineBreak;
        for (const auto& [name, entry] : unsafeSites) text += name + kLineBreak;
    }
    if (!sites.empty()) {
        text += kLineBreak;
        text += "Tracking attempts blocked:";
        for (const auto& [name, site] : sites) {
            text += std::string(kLineBreak) + kLineBreak + "Site '" + name + "' was trying to track you with tracking services:";
            for (const auto& weak : site->trackers) {
                auto tracker = weak.lock();
                if (!tracker) continue;
                const uint64_t sum = linkTo(*tracker, name).sum();
                // A link with a zero sum is printed as 1, as in the node details, but without the
                // 32-bit cap.
                text += std::string(kLineBreak) + "'" + tracker->name + "': " + std::to_string(sum == 0 ? 1 : sum) +
                        " attempt(s)";
            }
        }
    }
    return text;
}

void HLXTrackersGraphView::trackingStatistics(HLXTrackingStatistics& result) {
    result = HLXTrackingStatistics{};
    // One tracker can appear under several sites, so its sums are gathered by name: 3 on one site
    // and 4 on another give 7. They stay in 64 bits until saturate is applied.
    std::map<std::string, uint64_t> trackerSums;
    for (const auto& [name, site] : sites) {
        uint64_t siteSum = 0;
        for (const auto& weak : site->trackers) {
            auto tracker = weak.lock();
            if (!tracker) continue;
            const uint64_t sum = linkTo(*tracker, name).sum();
            trackerSums[tracker->name] += sum;
            siteSum += sum;
        }
        // A site whose trackers have all expired is still listed, with a sum of 0. Zero sums are
        // not raised to 1 here.
        result.sites.emplace_back(HLXGraph::saturate(siteSum), name);
    }
    for (const auto& [name, entry] : unsafeSites) result.unsafeSites.emplace_back(entry->count, name);
    for (const auto& [name, sum] : trackerSums) result.trackers.emplace_back(HLXGraph::saturate(sum), name);
    sortList(result.unsafeSites);
    sortList(result.trackers);
    sortList(result.sites);
}
