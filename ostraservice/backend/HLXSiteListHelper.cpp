/*
 * Parses JSON text into site and group lists, turning each kind of failure, bad JSON, a value that
 * is not an array or an exception from the record parser, into a null result.
 */
#include "ostraservice/backend/HLXSiteListHelper.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace {

// The array the text holds, or false.
bool parseArray(const std::string& text, nlohmann::json& value) {
    if (text.empty()) return false;
    // With exceptions switched off, bad JSON yields a discarded value, which the next line has to
    // test for.
    value = nlohmann::json::parse(text, nullptr, false);
    return !value.is_discarded() && value.is_array();
}

}  // namespace

HLXSiteListHelper::HLXSiteListHelper()
    : sites_(std::make_shared<HLXSiteConfigList>()), groups_(std::make_shared<HLXSiteGroupList>()) {}

HLXSiteListHelper::~HLXSiteListHelper() = default;

std::shared_ptr<HLXSiteConfigList> HLXSiteListHelper::parseSites(const std::string& text) const {
    nlohmann::json value;
    if (!parseArray(text, value)) return nullptr;
    try {
        // parseArray has already proved the value to be an array, so get_ref cannot throw a type
        // error here.
        return parseSiteConfigList(value.get_ref<const nlohmann::json::array_t&>(), true);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::shared_ptr<HLXSiteGroupList> HLXSiteListHelper::parseSiteGroups(const std::string& text) const {
    nlohmann::json value;
    if (!parseArray(text, value)) return nullptr;
    try {
        return parseSiteGroupList(value.get_ref<const nlohmann::json::array_t&>(), true);
    } catch (const std::exception&) {
        return nullptr;
    }
}
