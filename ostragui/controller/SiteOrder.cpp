// The site list's order, written as a comparison of keys so that it stays a strict weak
// ordering whatever rows come in.
#include "ostragui/controller/SiteOrder.h"

#include <QCoreApplication>

#include <algorithm>

#include "ostragui/models/SiteInfo.h"

namespace {

// Rank of a group among the groups: the automatic heading, the recent heading, the top
// group, then every other group (ordered by its text).
int groupRank(const QString& group, const SiteOrder& order) {
    if (group == order.automaticHeading) return 0;
    if (group == order.recentHeading) return 1;
    if (group == order.topGroup) return 2;
    return 3;
}

// The first position of the id among the recent ids, or the list's size when absent.
std::size_t recentPosition(const QString& id, const std::vector<std::string>& recentIds) {
    const std::string key = id.toStdString();
    return static_cast<std::size_t>(std::find(recentIds.begin(), recentIds.end(), key) - recentIds.begin());
}

}  // namespace

SiteOrder SiteOrder::withCurrentHeadings(const QString& topGroup, const QString& topSiteId,
                                         const std::vector<std::string>& recentIds) {
    SiteOrder order;
    order.automaticHeading = QCoreApplication::translate("OstraGui", "desktop_automatic_location_group_heading");
    order.recentHeading = QCoreApplication::translate("OstraGui", "desktop_recent_locations_group_heading");
    order.topGroup = topGroup;
    order.topSiteId = topSiteId;
    order.recentIds = recentIds;
    return order;
}

bool compareRecentSites(const SiteInfo& a, const SiteInfo& b, const std::vector<std::string>& recentIds) {
    const std::size_t positionA = recentPosition(a.id(), recentIds);
    const std::size_t positionB = recentPosition(b.id(), recentIds);
    if (positionA != positionB) return positionA < positionB;
    // Equal positions: the same listed id, or both unlisted (then by id).
    if (positionA < recentIds.size()) return false;
    return QString::compare(a.id(), b.id(), Qt::CaseSensitive) < 0;
}

bool compareSites(const SiteInfo& a, const SiteInfo& b, const SiteOrder& order) {
    const QString groupA = a.localizedGroup();
    const QString groupB = b.localizedGroup();
    if (groupA != groupB) {
        const int rankA = groupRank(groupA, order);
        const int rankB = groupRank(groupB, order);
        if (rankA != rankB) return rankA < rankB;
        return QString::compare(groupA, groupB, Qt::CaseSensitive) < 0;
    }
    if (groupA == order.recentHeading) return compareRecentSites(a, b, order.recentIds);
    const bool topA = a.id() == order.topSiteId;
    const bool topB = b.id() == order.topSiteId;
    if (topA != topB) return topA;
    return QString::compare(a.displayNameLong(), b.displayNameLong(), Qt::CaseSensitive) < 0;
}
