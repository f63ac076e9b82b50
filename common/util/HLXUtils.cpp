#include "common/util/HLXUtils.h"

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "common/logging/HLXLogLine.h"
#include "common/text/HLXStringUtils.h"
#include "platform/OsVersion.h"

namespace {

// The standard decimal parse (strtoll/strtoull) with the library's exception texts, so a
// log line reads the same on every build.
struct ParseTexts {
    const char* invalid;
    const char* outOfRange;
};

long long parseSigned(const std::string& text, long long min, long long max, const ParseTexts& texts) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin) throw std::invalid_argument(texts.invalid);
    if (errno == ERANGE || value < min || value > max) throw std::out_of_range(texts.outOfRange);
    return value;
}

// strtoul of a 32-bit unsigned long: the magnitude must fit 32 bits, a minus sign negates.
unsigned int parseUnsigned32(const std::string& text, const ParseTexts& texts) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long raw = std::strtoull(begin, &end, 10);
    if (end == begin) throw std::invalid_argument(texts.invalid);
    const char* p = begin;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    const unsigned long long magnitude = negative ? 0ULL - raw : raw;
    if (errno == ERANGE || magnitude > UINT_MAX) throw std::out_of_range(texts.outOfRange);
    const auto value = static_cast<unsigned int>(magnitude);
    return negative ? 0U - value : value;
}

}  // namespace

bool HLXUtils::currentOSVersion(int& major, int& minor, int& build) {
    major = minor = build = 0;
    plat::RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const plat::NTSTATUS status = plat::RtlGetVersion(&info);
    if (status != plat::STATUS_SUCCESS) {
        HLXLogLine(3, "HLXUtils::currentOSVersion") << "Failed to RtlGetVersion, err:" << static_cast<int32_t>(status);
        return false;
    }
    major = static_cast<int>(info.dwMajorVersion);
    minor = static_cast<int>(info.dwMinorVersion);
    build = static_cast<int>(info.dwBuildNumber);
    return true;
}

int HLXUtils::stringToInt(const std::string& text) {
    try {
        return static_cast<int>(parseSigned(text, INT_MIN, INT_MAX, {"invalid stoi argument", "stoi argument out of range"}));
    } catch (const std::exception& e) {
        HLXLogLine(3, "HLXUtils::stringToInt") << "Failed to convert str:" << text << " to int, ex:" << e.what();
    }
    return 0;
}

long long HLXUtils::stringToLongLong(const std::string& text) {
    try {
        return parseSigned(text, LLONG_MIN, LLONG_MAX, {"invalid stoll argument", "stoll argument out of range"});
    } catch (const std::exception& e) {
        HLXLogLine(3, "HLXUtils::stringToLongLong") << "Failed to convert str:" << text << " to longlong, ex:" << e.what();
    }
    return 0;
}

unsigned int HLXUtils::stringToUint(const std::string& text) {
    try {
        return parseUnsigned32(text, {"invalid stoul argument", "stoul argument out of range"});
    } catch (const std::exception& e) {
        HLXLogLine(3, "HLXUtils::stringToUint") << "Failed to convert str:" << text << " to unsigned int, ex:" << e.what();
    }
    return 0;
}

std::string HLXUtils::toHexString(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

void HLXUtils::tokenize(std::vector<std::string>& parts, const std::string& text, const std::string& separator,
                        size_t maxSplits) {
    std::vector<std::string> split = HLXStringUtils::split(text, separator, maxSplits);
    parts.insert(parts.end(), std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
}

bool HLXUtils::containsString(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& item : list)
        if (item == text) return true;
    return false;
}

std::string HLXUtils::toLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string HLXUtils::substringBefore(const std::string& text, const std::string& separator) {
    const size_t at = text.find(separator);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string HLXUtils::replaceAll(const std::string& text, const std::string& what, const std::string& with) {
    return HLXStringUtils::replaceAll(text, what, with);
}

std::string HLXUtils::formatTime(int64_t timePoint, bool withDate) {
    const std::time_t seconds = static_cast<std::time_t>(timePoint / 10000000);
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return std::string();
    char text[64];
    const size_t length = std::strftime(text, sizeof text, withDate ? "%m/%d/%y %H:%M:%S" : "%H:%M:%S", &utc);
    return std::string(text, length);
}

HLXFormatString& HLXFormatString::arg(const std::string& value) {
    ++argIndex;
    m_text = HLXStringUtils::replaceAll(m_text, "%" + std::to_string(argIndex), value);
    return *this;
}
