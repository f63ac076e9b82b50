#include "newInstaller/install-common/JVVpnCustomization.h"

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

}  // namespace setup
