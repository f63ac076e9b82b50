#include "common/util/HLXVersionInfo.h"

#include <stdexcept>

#include "common/logging/HLXLogLine.h"

namespace {

std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

bool HLXVersionInfo::parseVersion(const std::string& text, HLXVersionInfo& out) {
    const std::vector<std::string> parts = splitAt(text, '.');
    std::vector<int32_t> numbers;
    try {
        for (const std::string& part : parts) numbers.push_back(std::stoi(part));
    } catch (const std::logic_error&) {
        numbers.clear();
    }
    if (parts.size() < 2 || numbers.size() != parts.size()) {
        HLXLogLine(JV::LogLevel::Error, "HLXVersionInfo::parseVersion") << "invalid version:" << text;
        return false;
    }
    out.major = numbers[0];
    out.minor = numbers[1];
    out.patch = numbers.size() > 2 ? numbers[2] : 0;
    if (numbers.size() > 3) out.build = numbers[3];
    return true;
}

bool HLXVersionInfo::parseVersionList(const std::string& text, std::vector<HLXVersionInfo>& out) {
    bool any = false;
    for (const std::string& piece : splitAt(text, ',')) {
        HLXVersionInfo version(0, 0, 0, -1);
        if (parseVersion(trimBlanks(piece), version)) {
            out.push_back(version);
            any = true;
        }
    }
    return any;
}

std::string HLXVersionInfo::toString() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (build >= 0) text += "." + std::to_string(build);
    return text;
}
