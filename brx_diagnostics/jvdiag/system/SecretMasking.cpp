#include "brx_diagnostics/jvdiag/system/SecretMasking.h"

#include <algorithm>
#include <cctype>

namespace jvdiag {

bool isSecretName(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const char* marker : {"PASSWORD", "PASSWD", "SECRET", "TOKEN", "CREDENTIAL", "APIKEY"})
        if (upper.find(marker) != std::string::npos) return true;
    return false;
}

std::string maskedValue(std::string_view name, std::string value) {
    return isSecretName(name) ? std::string(kMaskedValue) : value;
}

std::string maskedEnvironmentEntry(std::string entry) {
    const std::size_t equals = entry.find('=', 1);
    if (equals == std::string::npos) return entry;
    const std::string_view name(entry.data(), equals);
    if (!isSecretName(name)) return entry;
    entry.resize(equals + 1);
    return entry + kMaskedValue;
}

}  // namespace jvdiag
