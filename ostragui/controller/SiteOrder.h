#pragma once
// The one order of the site list: the automatic entry, the recent entries in the order of the
// recent ids, the top group with the top site first, then the other groups by name, each
// group's sites by long name. Pure functions of their arguments: any thread.
#include <QString>

#include <string>
#include <vector>

class SiteInfo;

// The headings of the two special groups and the chosen group and site the list is built
// around. The headings are the translated texts of the time of the sort.
struct SiteOrder {
    QString automaticHeading;
    QString recentHeading;
    QString topGroup;
    QString topSiteId;
    std::vector<std::string> recentIds;

    // The headings as the controller's translation gives them now.
    static SiteOrder withCurrentHeadings(const QString& topGroup, const QString& topSiteId,
                                         const std::vector<std::string>& recentIds);
};

// Whether a is listed before b. A strict weak ordering for any rows (std::sort needs one):
// a recent row whose id is not among the recent ids sorts after the listed ones, by id, and
// the top site never sorts before itself.
bool compareSites(const SiteInfo& a, const SiteInfo& b, const SiteOrder& order);

// The recent rows' order: by the first position of the id in the recent ids; ids not listed
// come after the listed ones, by id.
bool compareRecentSites(const SiteInfo& a, const SiteInfo& b, const std::vector<std::string>& recentIds);
