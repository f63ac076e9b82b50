#include "jvvpnsdk/messages/HLXSiteConfig.h"

#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/messages/HLXJsonHelper.h"

using nlohmann::json;
using HLXJsonHelper::getDouble;
using HLXJsonHelper::getInt;
using HLXJsonHelper::getString;

const char* const kHLXCipherFallbackOption = "data-ciphers-fallback AES-128-CBC";

double HLXSiteConfigPriv::getLatitude() const { return uiLatitude != 0.0 ? uiLatitude : latitude; }

double HLXSiteConfigPriv::getLongitude() const {
    return uiLongitude != 0.0 ? uiLongitude : longitude;
}

namespace {

void readConnections(const json& element, bool required, HLXSiteConfigPriv& site) {
    const json vset = element.at("vset");
    if (!vset.is_object()) return;
    const auto v2 = vset.find("v2");
    if (v2 == vset.end() || !v2->is_array()) return;
    for (const json& entry : *v2) {
        site.cipherFallbackOption = kHLXCipherFallbackOption;
        HLXSiteConnection connection;
        const std::string proto = getString(entry, "proto", required);
        if (proto == "tcp") {
            connection.tcpPort = getInt(entry, "port", required);
        } else if (proto == "udp") {
            connection.udpPort = getInt(entry, "port", required);
            if (entry.is_object() && entry.contains("fragment")) {
                connection.fragment = getInt(entry, "fragment", required);
            }
        }
        site.connections.push_back(connection);
    }
}

HLXSiteConfigPriv readSite(const json& element, bool required) {
    HLXSiteConfigPriv site;
    site.id = getString(element, "id", required);
    site.name = getString(element, "name", required);
    site.revId = getString(element, "rev-id", required);
    site.dns = getString(element, "dns", required);
    site.continent = getString(element, "continent", required);
    site.country = getString(element, "country", required);
    site.latitude = getDouble(element, "latitude", required);
    site.longitude = getDouble(element, "longitude", required);
    site.group = getString(element, "group", required);
    if (element.contains("flag-id")) site.flagId = getString(element, "flag-id", required);
    site.displayNameShort = getString(element, "display-name-short", required);
    site.displayNameLong = getString(element, "display-name-long", required);
    site.displayNameLine1 = getString(element, "display-name-line1", required);
    site.displayNameLine2 = getString(element, "display-name-line2", required);
    site.cipherFallbackOption.clear();
    if (element.contains("vset")) readConnections(element, required, site);
    if (element.contains("ui-location")) {
        const json& uiLocation = element.at("ui-location");
        site.uiLatitude = getDouble(uiLocation, "latitude", required);
        site.uiLongitude = getDouble(uiLocation, "longitude", required);
    }
    return site;
}

}  // namespace

std::shared_ptr<HLXSiteConfigList> parseSiteConfigList(const json::array_t& elements,
                                                       bool required) {
    auto sites = std::make_shared<HLXSiteConfigList>();
    for (const json& element : elements) {
        if (!element.is_object()) continue;
        sites->push_back(readSite(element, required));
    }
    return sites;
}

std::shared_ptr<HLXSiteGroupList> parseSiteGroupList(const json::array_t& elements,
                                                     bool required) {
    auto groups = std::make_shared<HLXSiteGroupList>();
    for (const json& element : elements) {
        if (!element.is_object()) continue;
        HLXSiteGroupPriv group;
        group.group = getString(element, "group", required);
        group.displayName = getString(element, "display-name", required);
        groups->push_back(group);
    }
    return groups;
}

namespace {

const json::array_t* memberArray(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_array()) return nullptr;
    return &it->get_ref<const json::array_t&>();
}

}  // namespace

std::shared_ptr<HLXSiteConfigList> getSitesFromJson(const json& value, bool required) {
    const json::array_t* elements = memberArray(value, "sites");
    return elements ? parseSiteConfigList(*elements, required) : nullptr;
}

std::shared_ptr<HLXSiteGroupList> getGroupsFromJson(const json& value, bool required) {
    const json::array_t* elements = memberArray(value, "groups");
    return elements ? parseSiteGroupList(*elements, required) : nullptr;
}

void writeSiteListJson(json& target, const HLXSiteConfigList& sites,
                       const HLXSiteGroupList& groups) {
    if (!target.is_object() && !target.is_null()) {
        throw HLXJsonException(json::type_error::create(
            305, std::string("cannot use operator[] with a string argument with ") +
                     target.type_name(),
            nullptr));
    }
    json siteArray = json::array();
    for (const HLXSiteConfigPriv& site : sites) {
        siteArray.push_back({{"id", site.id},
                             {"group", site.group},
                             {"display-name-short", site.displayNameShort},
                             {"display-name-long", site.displayNameLong},
                             {"display-name-line1", site.displayNameLine1},
                             {"display-name-line2", site.displayNameLine2},
                             {"latitude", site.getLatitude()},
                             {"longitude", site.getLongitude()},
                             {"flag-id", site.flagId},
                             {"rev-id", site.revId}});
    }
    json groupArray = json::array();
    for (const HLXSiteGroupPriv& group : groups) {
        groupArray.push_back({{"group", group.group}, {"display-name", group.displayName}});
    }
    target["sites"] = std::move(siteArray);
    target["groups"] = std::move(groupArray);
}
