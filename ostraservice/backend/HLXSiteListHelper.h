#pragma once
// HLXSiteListHelper: turns the JSON text of a configuration reply's "sites" and "groups"
// arrays into the site records of jvvpnsdk/messages, all or nothing, never throwing.
#include <memory>
#include <string>

#include "jvvpnsdk/messages/HLXSiteConfig.h"

// Stateless apart from the two empty lists it is made with; any thread.
class HLXSiteListHelper {
public:
    HLXSiteListHelper();
    virtual ~HLXSiteListHelper();

    // A new list, or null when the text is empty, not an array or any element is unusable.
    std::shared_ptr<HLXSiteConfigList> parseSites(const std::string& text) const;
    std::shared_ptr<HLXSiteGroupList> parseSiteGroups(const std::string& text) const;

private:
    std::shared_ptr<HLXSiteConfigList> sites_;
    std::shared_ptr<HLXSiteGroupList> groups_;
};
