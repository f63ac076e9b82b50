#pragma once
// Site and site-group records with their two JSON forms: the full form of the backend's site
// list and the reduced form sent to the GUI in "site_list". Functions work on their arguments
// only (any thread); lists are not changed once built.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One OpenVPN connection choice of a site; a protocol other than udp/tcp leaves all three 0.
struct HLXSiteConnection {
    std::int32_t udpPort = 0;
    std::int32_t tcpPort = 0;
    std::int32_t fragment = 0;
};

// One VPN site (exit location).
class HLXSiteConfigPriv {
public:
    // The position the GUI shows: the ui-location when it is set (not exactly 0.0).
    double getLatitude() const;
    double getLongitude() const;

    std::string id;
    std::string name;
    std::string dns;
    std::string continent;
    std::string country;
    // OpenVPN option line, set when the site has at least one connection entry.
    std::string cipherFallbackOption;
    std::string revId;
    std::string group;
    std::string flagId;
    std::string displayNameShort;
    std::string displayNameLong;
    std::string displayNameLine1;
    std::string displayNameLine2;
    double latitude = 0.0;
    double longitude = 0.0;
    double uiLatitude = 0.0;
    double uiLongitude = 0.0;
    std::vector<HLXSiteConnection> connections;
};

struct HLXSiteGroupPriv {
    std::string group;
    std::string displayName;
};

using HLXSiteConfigList = std::vector<HLXSiteConfigPriv>;
using HLXSiteGroupList = std::vector<HLXSiteGroupPriv>;

extern const char* const kHLXCipherFallbackOption;

// Read the elements of a site or group array; elements that are not objects are skipped.
// `required` (backend form) makes the members mandatory. Throws HLXJsonException.
std::shared_ptr<HLXSiteConfigList> parseSiteConfigList(const nlohmann::json::array_t& elements,
                                                       bool required);
std::shared_ptr<HLXSiteGroupList> parseSiteGroupList(const nlohmann::json::array_t& elements,
                                                     bool required);

// The list under "sites"/"groups" when the value is an object holding it as an array,
// else null. Throws HLXJsonException.
std::shared_ptr<HLXSiteConfigList> getSitesFromJson(const nlohmann::json& value, bool required);
std::shared_ptr<HLXSiteGroupList> getGroupsFromJson(const nlohmann::json& value, bool required);

// Sets "sites" (reduced form) and "groups" of the target, which must be an object or null;
// throws HLXJsonException otherwise.
void writeSiteListJson(nlohmann::json& target, const HLXSiteConfigList& sites,
                       const HLXSiteGroupList& groups);
