#pragma once
// A text field of a backend reply. Any thread.
#include <nlohmann/json.hpp>
#include <string>

// The string at `key` of a reply object; empty when the reply is no object, the key is
// missing or its value is no string.
inline std::string textAt(const nlohmann::json& reply, const char* key) {
    if (!reply.is_object()) return std::string();
    const auto found = reply.find(key);
    return found != reply.end() && found->is_string() ? found->get<std::string>() : std::string();
}
