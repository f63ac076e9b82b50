#include "newInstaller/install-common/JVVpnCustomization.h"

#include <algorithm>

namespace setup {

bool parseCustomizationText(const std::string& text, CustomizationValues& values) {
    std::string key;
    std::string value;
    bool inKey = true;
    const auto store = [&] {
        if (!key.empty()) values[key] = value;
        key.clear();
        value.clear();
        inKey = true;
    };
    for (const char c : text) {
        if (c == '=' && inKey) {
            inKey = false;
        } else if (c == '\r') {
            continue;
        } else if (c == '\n') {
            store();
        } else if (c == '\0') {
            if (!key.empty()) {
                store();
                return true;
            }
        } else {
            (inKey ? key : value) += c;
        }
    }
    store();
    return true;
}

bool isCustomizationText(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == '\0') ++start;
    const std::size_t end = std::min(text.find('\0', start), text.size());
    bool pair = false;
    for (std::size_t i = start; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) return false;
        if (c == '=') pair = true;
    }
    return pair;
}

}  // namespace setup
