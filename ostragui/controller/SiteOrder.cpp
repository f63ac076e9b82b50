/*
 * Decides which of two site rows is listed first, going through a chain of tests where the first
 * that tells them apart settles it. Group headings are compared before sites, and two recent rows
 * go to a helper that looks only at their positions in the recent ids. No state is kept between
 * calls: headings, top group, top site and recent ids all come from the caller.
 */
#include "ostragui/controller/SiteOrder.h"

#include <cstddef>

#include "ostragui/models/SiteInfo.h"

namespace {

// Both recent: the one whose last sighting in the list comes first; false when the list ends
// before both were seen.
bool recentBefore(const QString& a, const QString& b, const std::vector<std::string>& recentSiteIds) {
    std::ptrdiff_t positionA = -1;
    std::ptrdiff_t positionB = -1;
    for (std::size_t i = 0; i < recentSiteIds.size(); ++i) {
        const QString id = QString::fromStdString(recentSiteIds[i]);
        if (id == a) positionA = static_cast<std::ptrdiff_t>(i);
        if (id == b) positionB = static_cast<std::ptrdiff_t>(i);
        // With ids x, y the pair (x, y) gives 0 < 1, so true, and (y, x) gives false.
        if (positionA >= 0 && positionB >= 0) return positionA < positionB;
    }
    return false;
}

}  // namespace

bool siteListedBefore(const SiteInfo& a, const SiteInfo& b, const SiteOrderHeadings& headings, const QString& topGroup,
                      const QString& topSiteId, const std::vector<std::string>& recentSiteIds) {
    const QString groupA = a.localizedGroup();
    const QString groupB = b.localizedGroup();
    if (groupA == groupB) {
        if (groupA == headings.recent) return recentBefore(a.id(), b.id(), recentSiteIds);
    } else {
        if (groupA == headings.automatic) return true;
        if (groupB == headings.automatic) return false;
        if (groupA == headings.recent) return true;
        if (groupB == headings.recent) return false;
        // A top group "Europe" is listed before "Asia", although the names alone would put "Asia"
        // first.
        if (groupA == topGroup) return true;
        if (groupB == topGroup) return false;
        return groupA < groupB;
    }
    if (a.id() == topSiteId) return true;
    if (b.id() == topSiteId) return false;
    return a.displayNameLong() < b.displayNameLong();
}
