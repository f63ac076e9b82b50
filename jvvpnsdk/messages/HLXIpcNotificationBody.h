#pragma once
// Helpers of the notification parsers (not installed for callers).
#include <string>

#include <nlohmann/json.hpp>

#include "jvvpnsdk/messages/HLXJsonException.h"
#include "jvvpnsdk/messages/HLXJsonHelper.h"

namespace hlx_ipc_body {

// The body under the key of a parsed top-level object.
inline const nlohmann::json& bodyOf(const nlohmann::json& root, const char* key) {
    if (!root.is_object()) throw HLXJsonException(std::string("Missing value name:") + key);
    const auto it = root.find(key);
    if (it == root.end()) throw HLXJsonException(std::string("Missing value name:") + key);
    return *it;
}

// An optional member is read only when the body is an object holding it.
inline bool holds(const nlohmann::json& body, const char* key) {
    return body.is_object() && body.contains(key);
}

// "has_site_list" as a tri-state: 0 absent, 1 false, 2 true.
inline int triState(bool value) { return value ? 2 : 1; }

// The optional "selected_site": {"id": ...}; anything else leaves the id empty.
inline std::string readSelectedSiteId(const nlohmann::json& body) {
    if (!holds(body, "selected_site")) return std::string();
    const nlohmann::json& site = body.at("selected_site");
    if (!holds(site, "id")) return std::string();
    return HLXJsonHelper::getString(site, "id", true);
}

}  // namespace hlx_ipc_body
