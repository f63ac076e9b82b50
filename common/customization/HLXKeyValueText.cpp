// The line format of the customization text: key=value, one pair a line.
#include "common/util/HLXUtils.h"

bool HLXUtils::parseKeyValueText(const std::string& text, std::map<std::string, std::string>& values) {
    std::string key;
    std::string value;
    bool inValue = false;
    auto storePending = [&] {
        if (!key.empty()) values[key] = value;
        key.clear();
        value.clear();
        inValue = false;
    };
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            storePending();
            continue;
        }
        if (c == '\0') {
            // After a key a NUL ends the text; elsewhere it is skipped.
            if (!key.empty()) {
                storePending();
                return true;
            }
            continue;
        }
        if (!inValue && c == '=') {
            inValue = true;
            continue;
        }
        (inValue ? value : key).push_back(c);
    }
    storePending();
    return true;
}
