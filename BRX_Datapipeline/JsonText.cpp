/*
 * Converts JSON values, times and UTF-16 input into the UTF-8 texts that events are made of,
 * giving an empty text where a time or string cannot be converted.
 */
#include "BRX_Datapipeline/JsonText.h"

#include <cstdio>

#include "platform/Text.h"

namespace Datapipeline {

std::string compactJson(const Json& value) {
    // Invalid UTF-8 inside a string is replaced by U+FFFD; the default handler would throw
    // instead.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string timeText(int64_t secondsSince1970) {
    const time_t seconds = static_cast<time_t>(secondsSince1970);
    struct tm utc {};
    if (!::gmtime_r(&seconds, &utc)) return std::string();
    const long long year = static_cast<long long>(utc.tm_year) + 1900;
    // Four digits hold only the years 0 to 9999, so this check keeps the text at its fixed width.
    if (year < 0 || year > 9999) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ", year, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string nowText() { return timeText(static_cast<int64_t>(::time(nullptr))); }

std::string toUtf8(const char16_t* text) {
    if (!text) return std::string();
    // A lone surrogate does not convert: the whole text becomes empty.
    std::size_t length = 0;
    for (; text[length]; ++length) {
        const char16_t unit = text[length];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // For a high surrogate at the very end this reads the terminating zero, which is below
            // 0xDC00 and so rejects the text.
            if (text[length + 1] < 0xDC00 || text[length + 1] > 0xDFFF) return std::string();
            ++length;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::string();
        }
    }
    return plat::toUtf8(std::u16string_view(text, length));
}

bool isNonEmptyText(const char16_t* text) { return text && *text; }

}  // namespace Datapipeline
