#include "brx_diagnostics/jvdiag/system/SecretMasking.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace jvdiag {

bool isSecretName(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* marker : {"PASSWORD", "PASSWD", "SECRET", "TOKEN", "CREDENTIAL", "APIKEY"})
        if (upper.find(marker) != std::string::npos) return true;
    return false;
}

std::string maskedUrlPasswords(std::string value) {
    const auto schemeCharacter = [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; };
    for (std::size_t marker = value.find("://"); marker != std::string::npos; marker = value.find("://", marker + 1)) {
        bool scheme = false;
        for (std::size_t at = marker; at > 0 && schemeCharacter(static_cast<unsigned char>(value[at - 1])); --at)
            scheme = scheme || std::isalpha(static_cast<unsigned char>(value[at - 1]));
        if (!scheme) continue;
        const std::size_t start = marker + 3;
        std::size_t end = start;
        while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end])) && value[end] != '/' &&
               value[end] != '?' && value[end] != '#')
            ++end;
        if (end == start) continue;
        // The host follows the last "@" of the authority; the password, the first ":" before it.
        const std::size_t atSign = value.rfind('@', end - 1);
        if (atSign == std::string::npos || atSign < start) continue;
        const std::size_t colon = value.find(':', start);
        if (colon >= atSign || colon + 1 == atSign) continue;
        value.replace(colon + 1, atSign - colon - 1, kMaskedValue);
        marker = colon;
    }
    return value;
}

std::string maskedValue(std::string_view name, std::string value) {
    return isSecretName(name) ? std::string(kMaskedValue) : maskedUrlPasswords(std::move(value));
}

std::string maskedEnvironmentEntry(std::string entry) {
    const std::size_t equals = entry.find('=', 1);
    if (equals == std::string::npos) return entry;
    const std::string_view name(entry.data(), equals);
    if (!isSecretName(name)) return entry.substr(0, equals + 1) + maskedUrlPasswords(entry.substr(equals + 1));
    entry.resize(equals + 1);
    return entry + kMaskedValue;
}

}  // namespace jvdiag
