#include "common/util/HLXVersionInfo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "platform/FileVersion.h"

namespace {

const char* const kParseTag = "HLXVersionInfo::parseVersion";

std::string trimSpaces(const std::string& text) {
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

// One version piece as strtol base 10 reads it; false without digits or beyond 32 bits.
bool readPiece(const std::string& piece, int32_t& number) {
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

int32_t clampedDifference(int32_t a, int32_t b) {
    const int64_t difference = static_cast<int64_t>(a) - b;
    if (difference > INT32_MAX) return INT32_MAX;
    if (difference < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(difference);
}

}  // namespace

bool HLXVersionInfo::parseVersion(const std::string& text, HLXVersionInfo& out) {
    std::vector<std::string> pieces = splitAt(text, '.');
    // A text ending in a dot (or empty) has no last piece; a lone dot has none at all.
    if (pieces.back().empty()) pieces.pop_back();
    if (text == ".") pieces.clear();
    std::vector<int32_t> numbers;
    for (const std::string& piece : pieces) {
        int32_t number = 0;
        if (!readPiece(piece, number)) {
            HLXLogLine(JV::LogLevel::Warning, kParseTag) << "invalid version:" << text;
            return false;
        }
        numbers.push_back(number);
    }
    if (numbers.size() < 2) {
        HLXLogLine(JV::LogLevel::Error, kParseTag) << "invalid version:" << text;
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
        if (parseVersion(trimSpaces(piece), version)) {
            out.push_back(version);
            any = true;
        }
    }
    return any;
}

int32_t HLXVersionInfo::compare(const HLXVersionInfo& a, const HLXVersionInfo& b) {
    if (a.major != b.major) return clampedDifference(a.major, b.major);
    if (a.minor != b.minor) return clampedDifference(a.minor, b.minor);
    if (a.patch != b.patch) return clampedDifference(a.patch, b.patch);
    if (a.build == -1 || b.build == -1) return 0;
    return clampedDifference(a.build, b.build);
}

std::string HLXVersionInfo::toString() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (build >= 0) text += "." + std::to_string(build);
    return text;
}

bool readVersionOfFile(const std::u16string& path, HLXVersionInfo& out) {
    plat::DWORD handle = 0;
    const plat::DWORD size = plat::GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return false;
    std::vector<unsigned char> block(size, 0);
    void* fixed = nullptr;
    plat::UINT length = 0;
    if (!plat::GetFileVersionInfoW(path.c_str(), handle, size, block.data()) ||
        !plat::VerQueryValueW(block.data(), u"\\", &fixed, &length) || length == 0)
        return false;
    const auto* info = static_cast<const plat::VS_FIXEDFILEINFO*>(fixed);
    out.major = static_cast<int32_t>(info->dwFileVersionMS >> 16);
    out.minor = static_cast<int32_t>(info->dwFileVersionMS & 0xFFFF);
    out.patch = static_cast<int32_t>(info->dwFileVersionLS >> 16);
    out.build = static_cast<int32_t>(info->dwFileVersionLS & 0xFFFF);
    return true;
}

bool getVersionInfoOfFile(const std::u16string& path, HLXVersionInfo& out) {
    if (readVersionOfFile(path, out)) return true;
    HLXLogLine(JV::LogLevel::Warning, "getVersionInfoOfFile")
        << "Failed to get version of file:" << HLXStringUtils::wideToUtf8(path);
    return false;
}
