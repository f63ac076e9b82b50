#pragma once
// The order of the site list: the automatic entry, then the recently used sites (most recent
// first), then the top group and the other groups by name; inside a group the top site, then
// the long names. Text comparisons are exact. Any thread (holds copies only).
#include <QString>

#include <string>
#include <vector>

class SiteInfo;

struct SiteOrderHeadings {
    QString recent;     // the recently-used group's heading
    QString automatic;  // the automatic-selection group's heading
};

// True when `a` is listed before `b`.
bool siteListedBefore(const SiteInfo& a, const SiteInfo& b, const SiteOrderHeadings& headings, const QString& topGroup,
                      const QString& topSiteId, const std::vector<std::string>& recentSiteIds);

// The comparison as a function object for std::sort, holding its inputs.
class SiteOrder {
public:
    SiteOrder(SiteOrderHeadings headings, QString topGroup, QString topSiteId, std::vector<std::string> recentSiteIds)
        : headings_(std::move(headings)),
          topGroup_(std::move(topGroup)),
          topSiteId_(std::move(topSiteId)),
          recentSiteIds_(std::move(recentSiteIds)) {}
    bool operator()(const SiteInfo& a, const SiteInfo& b) const {
        return siteListedBefore(a, b, headings_, topGroup_, topSiteId_, recentSiteIds_);
    }
    bool operator()(const SiteInfo* a, const SiteInfo* b) const { return (*this)(*a, *b); }

private:
    SiteOrderHeadings headings_;
    QString topGroup_;
    QString topSiteId_;
    std::vector<std::string> recentSiteIds_;
};
